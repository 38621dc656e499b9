#include "platform/udp_socket.h"

// windows.h before the other system headers, which need its types.
// clang-format off
#include "platform/win/wide.h"

#include <ws2tcpip.h>
// clang-format on

#include <cstring>
#include <mutex>

#include "platform/system.h"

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
    socket = kInvalidSocket;
}

long SendDatagram(SocketHandle socket, const void* data, size_t size,
                  const Ipv4SocketAddress& destination) {
    if (destination.address == 0) {
        ::WSASetLastError(WSAEADDRNOTAVAIL);
        return -1;
    }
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
        errorText = "socket: " + OsErrorText(LastSocketError());
        return false;
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    local.sin_addr.s_addr = address;
    if (::bind(Native(socket_), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        errorText = "bind " + Ipv4Text(address) + ":" + std::to_string(port) + ": " +
                    OsErrorText(LastSocketError());
        CloseSocket(socket_);
        return false;
    }
    int length = sizeof local;
    ::getsockname(Native(socket_), reinterpret_cast<sockaddr*>(&local), &length);
    port_ = ntohs(local.sin_port);
    address_ = Ipv4Text(local.sin_addr.s_addr);
    return true;
}

UdpReceiver::Result UdpReceiver::Receive(std::string& datagram, int timeoutMs,
                                         std::string* errorText, std::string* sender) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(Native(socket_), &readable);
    timeval limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    const int ready = ::select(0, &readable, nullptr, nullptr, timeoutMs < 0 ? nullptr : &limit);
    if (ready == 0) return Result::Timeout;
    if (ready == SOCKET_ERROR) {
        if (errorText != nullptr) *errorText = "select: " + OsErrorText(LastSocketError());
        return Result::Error;
    }
    datagram.resize(65535);
    sockaddr_in from{};
    int length = sizeof from;
    const int n = ::recvfrom(Native(socket_), datagram.data(), static_cast<int>(datagram.size()), 0,
                             reinterpret_cast<sockaddr*>(&from), &length);
    if (n == SOCKET_ERROR) {
        if (errorText != nullptr) *errorText = "recvfrom: " + OsErrorText(LastSocketError());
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
