#include "tests/network/http_client_faults.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <stdexcept>

#include "platform/system.h"

namespace kelvane_test {

// The lock reaches far past any download, and its end stays below 2^63 from any start.
constexpr DWORD kLockHigh = 0x3FFFFFFF;

struct RefusingDisk::Saved {
    HANDLE holder = INVALID_HANDLE_VALUE;
    OVERLAPPED range{};
};

// Another program holding a lock on part of a file makes every write there fail with
// ERROR_LOCK_VIOLATION. The holder only reads and shares everything else, so the download can
// still create, truncate, write and delete the file.
RefusingDisk::RefusingDisk(const std::string& path, uint64_t acceptedBytes) : saved(new Saved) {
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, wide.data(), n);
    saved->holder = ::CreateFileW(wide.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    saved->range.Offset = static_cast<DWORD>(acceptedBytes);
    saved->range.OffsetHigh = static_cast<DWORD>(acceptedBytes >> 32);
    if (saved->holder == INVALID_HANDLE_VALUE ||
        !::LockFileEx(saved->holder, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                      MAXDWORD, kLockHigh, &saved->range)) {
        if (saved->holder != INVALID_HANDLE_VALUE) ::CloseHandle(saved->holder);
        delete saved;
        throw std::runtime_error("cannot lock " + path);
    }
}

RefusingDisk::~RefusingDisk() {
    ::UnlockFileEx(saved->holder, 0, MAXDWORD, kLockHigh, &saved->range);
    // A file deleted while held goes once this last handle closes.
    ::CloseHandle(saved->holder);
    delete saved;
}

// libcurl reads a missing body through the C library's stdin, so the feed replaces its
// descriptor 0.
StandardInputFeed::StandardInputFeed(const std::string& bytes) {
    int fds[2];
    if (::_pipe(fds, static_cast<unsigned>(bytes.size() + 4096), _O_BINARY) != 0)
        throw std::runtime_error("_pipe failed");
    const bool written = ::_write(fds[1], bytes.data(), static_cast<unsigned>(bytes.size())) ==
                         static_cast<int>(bytes.size());
    ::_close(fds[1]);
    if (!written) {
        ::_close(fds[0]);
        throw std::runtime_error("cannot fill the pipe");
    }
    savedInput = ::_dup(0);
    ::_dup2(fds[0], 0);
    ::_close(fds[0]);
}

StandardInputFeed::~StandardInputFeed() {
    if (savedInput >= 0) {
        ::_dup2(savedInput, 0);
        ::_close(savedInput);
    }
}

UnacceptedListener::UnacceptedListener() {
    WSADATA data;
    if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) throw std::runtime_error("WSAStartup failed");
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    // Windows completes no handshake of a conditional-accept listener until the program
    // accepts it. Wine leaves that to its Linux kernel, where a backlog of 0 queues one
    // connection, the filler's, and drops every further attempt.
    const BOOL conditional = TRUE;
    if (s != INVALID_SOCKET)
        ::setsockopt(s, SOL_SOCKET, SO_CONDITIONAL_ACCEPT,
                     reinterpret_cast<const char*>(&conditional), sizeof conditional);
    if (s == INVALID_SOCKET ||
        ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(s, 0) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (s != INVALID_SOCKET) ::closesocket(s);
        throw std::runtime_error("cannot listen on a loopback port");
    }
    listener = static_cast<intptr_t>(s);
    port = ntohs(address.sin_port);
    // Non-blocking, so that a filler which Windows itself never completes cannot hold the test
    // up; where the queue takes it, it is in before the test's own attempt.
    const SOCKET f = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    filler = f == INVALID_SOCKET ? -1 : static_cast<intptr_t>(f);
    u_long nonBlocking = 1;
    if (f == INVALID_SOCKET || ::ioctlsocket(f, FIONBIO, &nonBlocking) != 0 ||
        (::connect(f, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 &&
         ::WSAGetLastError() != WSAEWOULDBLOCK)) {
        Close();
        throw std::runtime_error("cannot fill the accept queue");
    }
    fd_set connected;
    FD_ZERO(&connected);
    FD_SET(f, &connected);
    timeval wait{2, 0};
    ::select(0, nullptr, &connected, nullptr, &wait);
}

UnacceptedListener::~UnacceptedListener() {
    Close();
}

void UnacceptedListener::Close() {
    if (listener != -1) ::closesocket(static_cast<SOCKET>(listener));
    if (filler != -1) ::closesocket(static_cast<SOCKET>(filler));
    listener = filler = -1;
}

std::string UnacceptedListener::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port) + path;
}

std::string MissingFolderErrorText() {
    return "[" + platform::OsErrorText(ERROR_PATH_NOT_FOUND) + "]";
}

}  // namespace kelvane_test
