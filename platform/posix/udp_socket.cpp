/*
 * Thin IPv4 socket layer: it resolves a host, then creates, binds, sends, waits and receives
 * through plain descriptors. Ipv4SocketAddress holds address and port in network byte order, so a
 * sender filled in by ReceiveDatagram can go to SendDatagram unchanged. Failure details stay in
 * errno, which LastSocketError reads, so it has to be called before anything else can overwrite
 * them.
 */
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

// The family field is copied to and from sockaddr_in untranslated, so both constants must agree.
static_assert(AF_INET == platform::kFamilyIpv4);

namespace platform {

uint16_t HostToNetworkPort(uint16_t port) {
    return htons(port);
}
uint16_t NetworkToHostPort(uint16_t port) {
    return ntohs(port);
}

// Gives the first listed address in network byte order, or 0 on failure.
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
        // ERANGE means the buffer was too small: it doubles from 2048 up to 1048576 bytes, and a
        // tenth refusal gives up.
        if (buffer.size() >= (1u << 20)) return 0;
        buffer.resize(buffer.size() * 2);
    }
    if (found == nullptr || found->h_addrtype != AF_INET || found->h_length != 4 ||
        found->h_addr_list == nullptr || found->h_addr_list[0] == nullptr)
        return 0;
    uint32_t address = 0;
    // The entry points into buffer, so the address is copied out before that is freed.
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
    // Clearing the caller's handle makes a second close harmless; the number may by then belong to
    // another descriptor.
    socket = kInvalidSocket;
}

long SendDatagram(SocketHandle socket, const void* data, size_t size,
                  const Ipv4SocketAddress& destination) {
    // 0 is ResolveIpv4's failure value, refused here with errno set as a failed send would.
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
        // MSG_NOSIGNAL turns a closed stream peer into EPIPE instead of a SIGPIPE.
        n = ::sendto(socket, data, size, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to),
                     sizeof to);
    } while (n < 0 && errno == EINTR);
    return static_cast<long>(n);
}

int LastSocketError() {
    return errno;
}

// Takes address in network order but port in host order; with port 0 the system picks one, which
// BoundAddress reports.
bool BindIpv4(SocketHandle socket, uint32_t address, uint16_t port) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    local.sin_addr.s_addr = address;
    return ::bind(socket, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0;
}

bool BoundAddress(SocketHandle socket, Ipv4SocketAddress& local) {
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&bound), &length) != 0) return false;
    local = Ipv4SocketAddress{static_cast<uint16_t>(bound.sin_family), bound.sin_port,
                              bound.sin_addr.s_addr};
    return true;
}

WaitResult WaitReadable(SocketHandle socket, int timeoutMs, const char*& call) {
    pollfd p{static_cast<int>(socket), POLLIN, 0};
    int ready;
    do {
        ready = ::poll(&p, 1, timeoutMs < 0 ? -1 : timeoutMs);
    } while (ready < 0 && errno == EINTR);
    if (ready == 0) return WaitResult::Timeout;
    // Errors and hang-ups count as ready too; the next receive reports them.
    if (ready > 0) return WaitResult::Ready;
    call = "poll";
    return WaitResult::Error;
}

long ReceiveDatagram(SocketHandle socket, void* buffer, size_t size, Ipv4SocketAddress& from) {
    sockaddr_in peer{};
    ssize_t n;
    do {
        // recvfrom overwrites length, so each try sets it afresh.
        socklen_t length = sizeof peer;
        n = ::recvfrom(socket, buffer, size, 0, reinterpret_cast<sockaddr*>(&peer), &length);
    } while (n < 0 && errno == EINTR);
    // An empty datagram gives 0 and still fills from; a failure leaves from untouched.
    if (n >= 0) {
        from = Ipv4SocketAddress{static_cast<uint16_t>(peer.sin_family), peer.sin_port,
                                 peer.sin_addr.s_addr};
    }
    return static_cast<long>(n);
}

}  // namespace platform
