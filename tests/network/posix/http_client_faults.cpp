/*
 * Sets up faults and inputs for HTTP client tests through POSIX calls: a cap on file size, bytes
 * preloaded on standard input, and a loopback port whose accept queue is already full. The first
 * two change state of the whole process in their constructors and put it back in their
 * destructors, so overlapping objects of one type must be destroyed in reverse order.
 */
#include "tests/network/http_client_faults.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace kelvane_test {

struct RefusingDisk::Saved {
    rlimit limit{};
    void (*handler)(int) = nullptr;
};

RefusingDisk::RefusingDisk(const std::string&, uint64_t acceptedBytes) : saved(new Saved) {
    // Past the limit a write fails with EFBIG instead of raising SIGXFSZ.
    saved->handler = signal(SIGXFSZ, SIG_IGN);
    if (getrlimit(RLIMIT_FSIZE, &saved->limit) != 0) throw std::runtime_error("getrlimit failed");
    rlimit limited = saved->limit;
    // Only the soft limit drops; the hard limit stays, so the destructor may raise it again
    // without privileges.
    limited.rlim_cur = static_cast<rlim_t>(acceptedBytes);
    if (setrlimit(RLIMIT_FSIZE, &limited) != 0) throw std::runtime_error("setrlimit failed");
}

RefusingDisk::~RefusingDisk() {
    setrlimit(RLIMIT_FSIZE, &saved->limit);
    signal(SIGXFSZ, saved->handler);
    delete saved;
}

StandardInputFeed::StandardInputFeed(const std::string& bytes) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    // Nothing reads the pipe yet, so bytes must fit its buffer or this write blocks.
    const bool written =
        write(fds[1], bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    // With no write end left open, a reader gets end of file after the last byte.
    close(fds[1]);
    if (!written) {
        close(fds[0]);
        throw std::runtime_error("cannot fill the pipe");
    }
    savedInput = dup(STDIN_FILENO);
    dup2(fds[0], STDIN_FILENO);
    close(fds[0]);
}

StandardInputFeed::~StandardInputFeed() {
    dup2(savedInput, STDIN_FILENO);
    close(savedInput);
}

UnacceptedListener::UnacceptedListener() {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0, so bind picks a free one; getsockname writes it back here for connect to
    // use.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // With a backlog of 0 the kernel queues one connection, the filler's, and drops every
    // further attempt.
    if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(s, 0) != 0 || getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (s >= 0) close(s);
        throw std::runtime_error("cannot listen on a loopback port");
    }
    listener = s;
    port = ntohs(address.sin_port);
    const int f = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Stored before the check so that Close() releases both sockets on failure.
    filler = f;
    if (f < 0 || connect(f, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        Close();
        throw std::runtime_error("cannot fill the accept queue");
    }
}

UnacceptedListener::~UnacceptedListener() {
    Close();
}

void UnacceptedListener::Close() {
    if (listener >= 0) close(static_cast<int>(listener));
    if (filler >= 0) close(static_cast<int>(filler));
    // The -1 values make a repeated Close() harmless.
    listener = filler = -1;
}

std::string UnacceptedListener::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port) + path;
}

std::string MissingFolderErrorText() {
    return "[2:No such file or directory]";
}

}  // namespace kelvane_test
