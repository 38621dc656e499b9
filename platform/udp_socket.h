#pragma once
// IPv4 sockets for the telemetry datagrams: name lookup, an unconnected sending socket, and a
// bound receiving socket for the collector and the tests.
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// Wide enough for a descriptor and for a Winsock handle; both systems' invalid value is -1 here.
using SocketHandle = intptr_t;
inline constexpr SocketHandle kInvalidSocket = -1;

enum class SocketKind { Datagram, Stream };

// An IPv4 socket address as the sender keeps it; port and address in network byte order.
struct Ipv4SocketAddress {
    uint16_t family = 0;
    uint16_t port = 0;
    uint32_t address = 0;
};

inline constexpr uint16_t kFamilyIpv4 = 2;

uint16_t HostToNetworkPort(uint16_t port);
uint16_t NetworkToHostPort(uint16_t port);

// The first IPv4 address of the host in network byte order, or 0 when it has none. Safe to
// call from several threads at once.
uint32_t ResolveIpv4(const std::string& host);

// Dotted form of a network-order address.
std::string Ipv4Text(uint32_t address);

// Start-up and release of the socket layer, paired by the callers (Winsock needs them; where
// sockets need no start-up they only report success).
bool StartSocketLayer();
void StopSocketLayer();

// An IPv4 socket of the given kind, or kInvalidSocket (LastSocketError tells why).
SocketHandle CreateIpv4Socket(SocketKind kind);
// Closes the socket and leaves kInvalidSocket in its place.
void CloseSocket(SocketHandle& socket);

// Sends one datagram; returns the byte count sent or -1 (LastSocketError set). A destination
// address of 0 is refused with EADDRNOTAVAIL instead of reaching this host, which is what the
// system's socket layer would do with it.
long SendDatagram(SocketHandle socket, const void* data, size_t size,
                  const Ipv4SocketAddress& destination);

// The system's code of the last failed socket call on this thread (errno, or the Winsock
// error).
int LastSocketError();

// The calls a receiving socket is made of. Each returns false or -1 with LastSocketError set.
// Binds to a network-order address and a host-order port.
bool BindIpv4(SocketHandle socket, uint32_t address, uint16_t port);
// The address the socket is bound to; false when the system cannot tell.
bool BoundAddress(SocketHandle socket, Ipv4SocketAddress& local);
enum class WaitResult { Ready, Timeout, Error };
// Waits up to timeoutMs (negative: without limit) for the socket to become readable; on Error
// call names the system call that failed.
WaitResult WaitReadable(SocketHandle socket, int timeoutMs, const char*& call);
// Receives one datagram of at most size bytes: its byte count, or -1.
long ReceiveDatagram(SocketHandle socket, void* buffer, size_t size, Ipv4SocketAddress& from);

// A UDP socket bound to one local IPv4 address, for receiving.
class UdpReceiver {
  public:
    UdpReceiver() = default;
    ~UdpReceiver();
    UdpReceiver(const UdpReceiver&) = delete;
    UdpReceiver& operator=(const UdpReceiver&) = delete;

    // Binds to host (a dotted address or a name) and port (0 picks a free one). On failure
    // returns false with errorText filled.
    bool Bind(const std::string& host, uint16_t port, std::string& errorText);
    uint16_t Port() const { return port_; }
    const std::string& Address() const { return address_; }

    enum class Result { Datagram, Timeout, Error };
    // Waits up to timeoutMs (negative: without limit) for one datagram and stores its bytes;
    // sender, when given, receives "address:port" of the peer.
    Result Receive(std::string& datagram, int timeoutMs, std::string* errorText = nullptr,
                   std::string* sender = nullptr);

  private:
    SocketHandle socket_ = kInvalidSocket;
    uint16_t port_ = 0;
    std::string address_;
};

}  // namespace platform
