#pragma once
// A test's UDP receiving socket on one local address. On Linux it is a socket of the test
// process. Under Wine it lives in a Linux helper (kelvane-test-datagram-relay, started through
// kelvane-test-launcher), because Wine binds a UDP socket to the wildcard address as well as to
// the one asked for: one Wine socket on 127.5.1.2:39600 makes every other bind to port 39600
// fail, so tests running side by side could not each listen on the collector port.
// One implementation per system (posix/datagram_receiver.cpp, win/datagram_receiver.cpp).
#include <cstdint>
#include <memory>
#include <string>

namespace kelvane_test {

class DatagramReceiver {
  public:
    DatagramReceiver();
    ~DatagramReceiver();
    DatagramReceiver(const DatagramReceiver&) = delete;
    DatagramReceiver& operator=(const DatagramReceiver&) = delete;

    enum class Bound { Yes, AddressBusy, Failed };
    // Binds to host:port (port 0 picks a free one), giving up an earlier binding. AddressBusy:
    // another socket holds host:port, so a caller may try another address; Failed: anything
    // else (errorText says what), which another address will not mend.
    Bound Bind(const std::string& host, uint16_t port, std::string& errorText);
    const std::string& Address() const { return address_; }
    uint16_t Port() const { return port_; }

    enum class Result { Datagram, Timeout, Error };
    // Waits up to timeoutMs (negative: without limit) for the next datagram and stores its
    // bytes as they were sent. Error: the socket is gone (errorText, when given, says why).
    Result Receive(std::string& datagram, int timeoutMs, std::string* errorText = nullptr);

  private:
    struct State;
    std::unique_ptr<State> state_;
    std::string address_;
    uint16_t port_ = 0;
};

}  // namespace kelvane_test
