/*
 * Wraps a platform UDP socket for tests. Bind starts over with a new socket and records the
 * address and port it obtained, and Receive then reads from that same socket, translating its
 * outcome into this class's own result.
 */
#include "tests/support_server/datagram_receiver.h"

#include <cerrno>

#include "platform/system.h"
#include "platform/udp_socket.h"

namespace kelvane_test {

struct DatagramReceiver::State {
    platform::UdpReceiver socket;
};

DatagramReceiver::DatagramReceiver() : state_(std::make_unique<State>()) {}
DatagramReceiver::~DatagramReceiver() = default;

DatagramReceiver::Bound DatagramReceiver::Bind(const std::string& host, uint16_t port,
                                               std::string& errorText) {
    // Replacing the state destroys the previous socket object before the new bind is tried, and no
    // old address or port survives a failure.
    state_ = std::make_unique<State>();
    address_.clear();
    port_ = 0;
    if (!state_->socket.Bind(host, port, errorText)) {
        // Failure arrives as text, so a busy address is recognised by the system's EADDRINUSE
        // message inside it.
        const bool busy = errorText.find(platform::OsErrorText(EADDRINUSE)) != std::string::npos;
        return busy ? Bound::AddressBusy : Bound::Failed;
    }
    address_ = state_->socket.Address();
    port_ = state_->socket.Port();
    return Bound::Yes;
}

DatagramReceiver::Result DatagramReceiver::Receive(std::string& datagram, int timeoutMs,
                                                   std::string* errorText) {
    switch (state_->socket.Receive(datagram, timeoutMs, errorText)) {
        case platform::UdpReceiver::Result::Datagram:
            return Result::Datagram;
        case platform::UdpReceiver::Result::Timeout:
            return Result::Timeout;
        case platform::UdpReceiver::Result::Error:
            break;
    }
    return Result::Error;
}

}  // namespace kelvane_test
