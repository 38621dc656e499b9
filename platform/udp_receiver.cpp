/*
 * Receives UDP datagrams on one bound IPv4 socket. Bind resolves the host, makes and binds the
 * socket and records the address it really got; Receive then waits on that socket and reads a
 * single datagram. The destructor closes the socket.
 */
#include "platform/system.h"
#include "platform/udp_socket.h"

namespace platform {

UdpReceiver::~UdpReceiver() {
    CloseSocket(socket_);
}

bool UdpReceiver::Bind(const std::string& host, uint16_t port, std::string& errorText) {
    // Binding again gives up the earlier socket first, even if the new attempt then fails.
    CloseSocket(socket_);
    const uint32_t address = ResolveIpv4(host);
    if (address == 0 && host != "0.0.0.0") {
        errorText = "cannot resolve " + host + " to an IPv4 address";
        return false;
    }
    socket_ = CreateIpv4Socket(SocketKind::Datagram);
    if (socket_ == kInvalidSocket) {
        errorText = "socket: " + OsErrorText(LastSocketError());
        return false;
    }
    if (!BindIpv4(socket_, address, port)) {
        errorText = "bind " + Ipv4Text(address) + ":" + std::to_string(port) + ": " +
                    OsErrorText(LastSocketError());
        CloseSocket(socket_);
        return false;
    }
    // With port 0 the system picks the port, so it has to be read back after the bind.
    Ipv4SocketAddress local{kFamilyIpv4, HostToNetworkPort(port), address};
    BoundAddress(socket_, local);
    port_ = NetworkToHostPort(local.port);
    address_ = Ipv4Text(local.address);
    return true;
}

UdpReceiver::Result UdpReceiver::Receive(std::string& datagram, int timeoutMs,
                                         std::string* errorText, std::string* sender) {
    const char* call = "";
    const WaitResult ready = WaitReadable(socket_, timeoutMs, call);
    if (ready == WaitResult::Timeout) return Result::Timeout;
    if (ready == WaitResult::Error) {
        if (errorText != nullptr)
            *errorText = std::string(call) + ": " + OsErrorText(LastSocketError());
        return Result::Error;
    }
    // The largest UDP payload over IPv4.
    datagram.resize(65535);
    Ipv4SocketAddress from;
    const long n = ReceiveDatagram(socket_, datagram.data(), datagram.size(), from);
    if (n < 0) {
        if (errorText != nullptr) *errorText = "recvfrom: " + OsErrorText(LastSocketError());
        // Drops the 65535 bytes of room made for the read, so they can't pass for data.
        datagram.clear();
        return Result::Error;
    }
    // An empty datagram is valid: n is 0, the text ends up empty and the result is still Datagram.
    datagram.resize(static_cast<size_t>(n));
    if (sender != nullptr) {
        *sender = Ipv4Text(from.address) + ":" + std::to_string(NetworkToHostPort(from.port));
    }
    return Result::Datagram;
}

}  // namespace platform
