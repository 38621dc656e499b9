/*
 * Wraps Winsock for IPv4 behind portable handles and addresses. ResolveIpv4 and CreateIpv4Socket
 * start Winsock on demand; the calls taking a handle expect a socket that already exists.
 * Addresses and the ports inside Ipv4SocketAddress stay in network byte order throughout, so the
 * sender filled in by ReceiveDatagram can go straight back into SendDatagram. Failures come back
 * as return values, and LastSocketError gives the reason if read on the same thread before another
 * socket call.
 */
#include "platform/udp_socket.h"

// windows.h before the other system headers, which need its types.
// clang-format off
#include "platform/win/wide.h"

#include <ws2tcpip.h>
// clang-format on

#include <cstring>
#include <mutex>

#include "platform/system.h"

// SendDatagram copies the shared family value into sin_family unconverted, so the two constants
// must agree.
static_assert(AF_INET == platform::kFamilyIpv4);

namespace platform {
namespace {

SOCKET Native(SocketHandle socket) {
    return static_cast<SOCKET>(socket);
}

// gethostbyname answers into one buffer per thread, and the address is copied out at once.
// The lock keeps lookups from threads that share the layer's state apart all the same.
std::mutex& LookupMutex() {
    static std::mutex mutex;
    return mutex;
}

// Winsock must be started before any socket call; the first start of the program is done
// here so that the helpers below also work for callers that never started it themselves.
void EnsureStarted() {
    // The static runs its initializer once, even with several threads arriving together. A failed
    // start is not retried; it surfaces as a failure of the call that follows.
    static const bool started = [] {
        WSADATA data{};
        return ::WSAStartup(MAKEWORD(1, 1), &data) == 0;
    }();
    (void)started;
}

}  // namespace

uint16_t HostToNetworkPort(uint16_t port) {
    return htons(port);
}

uint16_t NetworkToHostPort(uint16_t port) {
    return ntohs(port);
}

// Returns the first address in network order, or 0 for an empty name, a failed lookup or a
// non-IPv4 answer.
uint32_t ResolveIpv4(const std::string& host) {
    if (host.empty()) return 0;
    EnsureStarted();
    std::lock_guard<std::mutex> lock(LookupMutex());
    const hostent* entry = ::gethostbyname(host.c_str());
    if (entry == nullptr || entry->h_addrtype != AF_INET || entry->h_length != 4 ||
        entry->h_addr_list == nullptr || entry->h_addr_list[0] == nullptr) {
        return 0;
    }
    uint32_t address = 0;
    std::memcpy(&address, entry->h_addr_list[0], sizeof address);
    return address;
}

std::string Ipv4Text(uint32_t address) {
    const unsigned char* b = reinterpret_cast<const unsigned char*>(&address);
    return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." +
           std::to_string(b[3]);
}

// Winsock counts successful starts, so each one needs its own StopSocketLayer.
bool StartSocketLayer() {
    WSADATA data{};
    return ::WSAStartup(MAKEWORD(1, 1), &data) == 0;
}

void StopSocketLayer() {
    ::WSACleanup();
}

SocketHandle CreateIpv4Socket(SocketKind kind) {
    EnsureStarted();
    const SOCKET s = ::socket(AF_INET, kind == SocketKind::Datagram ? SOCK_DGRAM : SOCK_STREAM, 0);
    if (s == INVALID_SOCKET) return kInvalidSocket;
    // Not inherited by programs this one starts.
    ::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    return static_cast<SocketHandle>(s);
}

void CloseSocket(SocketHandle& socket) {
    if (socket == kInvalidSocket) return;
    ::closesocket(Native(socket));
    // Resetting the caller's handle makes a second close a no-op.
    socket = kInvalidSocket;
}

long SendDatagram(SocketHandle socket, const void* data, size_t size,
                  const Ipv4SocketAddress& destination) {
    // 0 is also what ResolveIpv4 returns on failure, so an unresolved host stops here with an
    // error code set.
    if (destination.address == 0) {
        ::WSASetLastError(WSAEADDRNOTAVAIL);
        return -1;
    }
    // The limit also keeps the cast to int below lossless.
    if (size > 65535) {
        ::WSASetLastError(WSAEMSGSIZE);
        return -1;
    }
    sockaddr_in to{};
    to.sin_family = destination.family;
    to.sin_port = destination.port;
    to.sin_addr.s_addr = destination.address;
    const int n = ::sendto(Native(socket), static_cast<const char*>(data), static_cast<int>(size),
                           0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    return n == SOCKET_ERROR ? -1L : static_cast<long>(n);
}

int LastSocketError() {
    return ::WSAGetLastError();
}

// Takes the port in host order, unlike Ipv4SocketAddress. With port 0 the system picks one, which
// BoundAddress can then read.
bool BindIpv4(SocketHandle socket, uint32_t address, uint16_t port) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    local.sin_addr.s_addr = address;
    return ::bind(Native(socket), reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0;
}

bool BoundAddress(SocketHandle socket, Ipv4SocketAddress& local) {
    sockaddr_in bound{};
    int length = sizeof bound;
    if (::getsockname(Native(socket), reinterpret_cast<sockaddr*>(&bound), &length) != 0)
        return false;
    local = Ipv4SocketAddress{static_cast<uint16_t>(bound.sin_family), bound.sin_port,
                              bound.sin_addr.s_addr};
    return true;
}

WaitResult WaitReadable(SocketHandle socket, int timeoutMs, const char*& call) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(Native(socket), &readable);
    // 1500 ms becomes 1 s and 500000 µs. A negative timeout passes no limit and waits
    // indefinitely; 0 only polls.
    timeval limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    const int ready = ::select(0, &readable, nullptr, nullptr, timeoutMs < 0 ? nullptr : &limit);
    if (ready == 0) return WaitResult::Timeout;
    if (ready != SOCKET_ERROR) return WaitResult::Ready;
    call = "select";
    return WaitResult::Error;
}

long ReceiveDatagram(SocketHandle socket, void* buffer, size_t size, Ipv4SocketAddress& from) {
    sockaddr_in peer{};
    int length = sizeof peer;
    const int n = ::recvfrom(Native(socket), static_cast<char*>(buffer), static_cast<int>(size), 0,
                             reinterpret_cast<sockaddr*>(&peer), &length);
    // Winsock also reports a datagram larger than the buffer as an error, so that yields -1 with
    // the sender left unset. A result of 0 is an empty datagram.
    if (n == SOCKET_ERROR) return -1;
    from = Ipv4SocketAddress{static_cast<uint16_t>(peer.sin_family), peer.sin_port,
                             peer.sin_addr.s_addr};
    return static_cast<long>(n);
}

}  // namespace platform
