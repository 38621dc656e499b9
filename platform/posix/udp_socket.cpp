#include "platform/udp_socket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/system.h"

static_assert(AF_INET == platform::kFamilyIpv4);

namespace platform {

uint16_t HostToNetworkPort(uint16_t port) {
    return htons(port);
}
uint16_t NetworkToHostPort(uint16_t port) {
    return ntohs(port);
}

uint32_t ResolveIpv4(const std::string& host) {
    if (host.empty()) return 0;
    // The host database's own order, as the name service gives it: getaddrinfo would sort
    // the addresses by its own preference (RFC 6724) and could pick another collector.
    // gethostbyname_r rather than gethostbyname, which shares one result between threads.
    hostent entry{};
    hostent* found = nullptr;
    int lookupError = 0;
    std::vector<char> buffer(2048);
    for (;;) {
        const int rc = ::gethostbyname_r(host.c_str(), &entry, buffer.data(), buffer.size(), &found,
                                         &lookupError);
        if (rc != ERANGE) break;
        if (buffer.size() >= (1u << 20)) return 0;
        buffer.resize(buffer.size() * 2);
    }
    if (found == nullptr || found->h_addrtype != AF_INET || found->h_length != 4 ||
        found->h_addr_list == nullptr || found->h_addr_list[0] == nullptr)
        return 0;
    uint32_t address = 0;
    std::memcpy(&address, found->h_addr_list[0], sizeof address);
    return address;
}

std::string Ipv4Text(uint32_t address) {
    in_addr a{};
    a.s_addr = address;
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

bool StartSocketLayer() {
    return true;
}
void StopSocketLayer() {}

SocketHandle CreateIpv4Socket(SocketKind kind) {
    const int type = kind == SocketKind::Datagram ? SOCK_DGRAM : SOCK_STREAM;
    const int s = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    return s < 0 ? kInvalidSocket : s;
}

void CloseSocket(SocketHandle& socket) {
    if (socket == kInvalidSocket) return;
    ::close(socket);
    socket = kInvalidSocket;
}

long SendDatagram(SocketHandle socket, const void* data, size_t size,
                  const Ipv4SocketAddress& destination) {
    if (destination.address == 0) {
        errno = EADDRNOTAVAIL;
        return -1;
    }
    sockaddr_in to{};
    to.sin_family = destination.family;
    to.sin_port = destination.port;
    to.sin_addr.s_addr = destination.address;
    ssize_t n;
    do {
        n = ::sendto(socket, data, size, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to),
                     sizeof to);
    } while (n < 0 && errno == EINTR);
    return static_cast<long>(n);
}

int LastSocketError() {
    return errno;
}

UdpReceiver::~UdpReceiver() {
    CloseSocket(socket_);
}

bool UdpReceiver::Bind(const std::string& host, uint16_t port, std::string& errorText) {
    CloseSocket(socket_);
    const uint32_t address = ResolveIpv4(host);
    if (address == 0 && host != "0.0.0.0") {
        errorText = "cannot resolve " + host + " to an IPv4 address";
        return false;
    }
    socket_ = CreateIpv4Socket(SocketKind::Datagram);
    if (socket_ == kInvalidSocket) {
        errorText = "socket: " + OsErrorText(errno);
        return false;
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    local.sin_addr.s_addr = address;
    if (::bind(socket_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        errorText =
            "bind " + Ipv4Text(address) + ":" + std::to_string(port) + ": " + OsErrorText(errno);
        CloseSocket(socket_);
        return false;
    }
    socklen_t length = sizeof local;
    ::getsockname(socket_, reinterpret_cast<sockaddr*>(&local), &length);
    port_ = ntohs(local.sin_port);
    address_ = Ipv4Text(local.sin_addr.s_addr);
    return true;
}

UdpReceiver::Result UdpReceiver::Receive(std::string& datagram, int timeoutMs,
                                         std::string* errorText, std::string* sender) {
    pollfd p{static_cast<int>(socket_), POLLIN, 0};
    int ready;
    do {
        ready = ::poll(&p, 1, timeoutMs < 0 ? -1 : timeoutMs);
    } while (ready < 0 && errno == EINTR);
    if (ready == 0) return Result::Timeout;
    if (ready < 0) {
        if (errorText != nullptr) *errorText = "poll: " + OsErrorText(errno);
        return Result::Error;
    }
    // The largest UDP payload over IPv4.
    datagram.resize(65535);
    sockaddr_in from{};
    ssize_t n;
    do {
        socklen_t length = sizeof from;
        n = ::recvfrom(socket_, datagram.data(), datagram.size(), 0,
                       reinterpret_cast<sockaddr*>(&from), &length);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        if (errorText != nullptr) *errorText = "recvfrom: " + OsErrorText(errno);
        datagram.clear();
        return Result::Error;
    }
    datagram.resize(static_cast<size_t>(n));
    if (sender != nullptr) {
        *sender = Ipv4Text(from.sin_addr.s_addr) + ":" + std::to_string(ntohs(from.sin_port));
    }
    return Result::Datagram;
}

}  // namespace platform
