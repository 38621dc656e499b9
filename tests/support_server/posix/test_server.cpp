/*
 * Starts and ends child programs with posix_spawn and covers the POSIX side of temp folders,
 * environment, time zone and local clock. StartServer connects two pipes to the child, reads its
 * first output line and returns an object that keeps the child's standard input open until it is
 * stopped. RunProgram instead blocks until its program has ended. Environment and TZ changes apply
 * to the whole process, so LocalTimestamp follows whatever zone ScopedTimeZone has set.
 */
#include "tests/support_server/test_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "tests/support_server/test_server_os.h"

extern char** environ;

namespace fs = std::filesystem;

namespace kelvane_test {
namespace {

class PosixServer : public ServerProcess {
  public:
    PosixServer(pid_t pid, int stdinFd) : pid(pid), stdinFd(stdinFd) {}
    ~PosixServer() override { Stop(); }
    // Asks with SIGTERM, checks every 10 ms, and after 10 s falls back to SIGKILL with a blocking
    // wait, so that the child is also reaped. Resetting pid and stdinFd makes a second call return
    // at once, which the destructor relies on after an explicit Stop.
    void Stop() override {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        pid = -1;
        if (stdinFd >= 0) close(stdinFd);
        stdinFd = -1;
    }

  private:
    pid_t pid;
    int stdinFd;
};

}  // namespace

std::unique_ptr<ServerProcess> StartServer(
    const std::vector<std::string>& args,
    const std::vector<std::pair<std::string, std::string>>& env, std::string& firstLine) {
    int toChild[2];
    int fromChild[2];
    // Close-on-exec keeps the pipe ends from leaking into children. The copies dup2 makes on
    // descriptors 0 and 1 lose that flag and survive. If the child inherited the write end of its
    // own input pipe, it would never see end of file there.
    if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> envText;
    for (char** e = environ; *e != nullptr; ++e) {
        bool replaced = false;
        for (const auto& [name, value] : env)
            if (std::string(*e).rfind(name + "=", 0) == 0) replaced = true;
        if (!replaced) envText.emplace_back(*e);
    }
    for (const auto& [name, value] : env) envText.push_back(name + "=" + value);
    // A thread-sanitizer build of the server would stop at reports from inside its HTTP
    // library; those are the library's, not ours.
    bool tsanOptions = false;
    for (auto& e : envText) {
        if (e.rfind("TSAN_OPTIONS=", 0) == 0) {
            // Options the caller already set are kept and extended: "TSAN_OPTIONS=verbosity=1"
            // becomes "TSAN_OPTIONS=verbosity=1:suppressions=" plus the file.
            e += std::string(":suppressions=") + KELVANE_SERVER_TSAN_SUPPRESSIONS;
            tsanOptions = true;
        }
    }
    if (!tsanOptions)
        envText.push_back(std::string("TSAN_OPTIONS=suppressions=") +
                          KELVANE_SERVER_TSAN_SUPPRESSIONS);
    // These pointers refer into envText, so they are collected only after its last change; a later
    // push_back could move the strings.
    std::vector<char*> envp;
    for (auto& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t child = -1;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops the child's ends. With its own copy of the output write end open, the read
    // below would not see end of file when the child exits early.
    close(toChild[0]);
    close(fromChild[1]);
    if (spawned != 0) {
        close(toChild[1]);
        close(fromChild[0]);
        throw std::runtime_error("cannot start " + args[0]);
    }
    auto process = std::make_unique<PosixServer>(child, toChild[1]);

    // The first stdout line is the base URL, printed once the port is bound.
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The 20 s cover the whole line, not each read, because the remaining time is worked out again
    // on every pass. Timeout, end of file and a read error all leave the loop without a newline,
    // and firstLine then becomes empty even if part of a line had arrived.
    while (line.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{fromChild[0], POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        char buffer[256];
        const ssize_t n = read(fromChild[0], buffer, sizeof buffer);
        if (n <= 0) break;
        line.append(buffer, static_cast<size_t>(n));
    }
    close(fromChild[0]);
    const size_t end = line.find('\n');
    firstLine = end == std::string::npos ? std::string() : line.substr(0, end);
    return process;
}

int RunProgram(const std::vector<std::string>& args, bool quiet) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (quiet) posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = -1;
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    // A signal can interrupt the wait with EINTR while the child still runs, so only that error is
    // retried.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ContentServerExecutable() {
    return KELVANE_CONTENT_SERVER_PATH;
}

std::string MakeTempDir(const std::string& prefix) {
    std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
    // mkdtemp replaces the six X characters in place, so pattern holds the real folder name
    // afterwards.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

RefusingPort::RefusingPort() {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The zeroed sin_port asks the system for a free port, and getsockname then reports which one
    // was assigned.
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (fd >= 0) close(fd);
        throw std::runtime_error("cannot bind a loopback port");
    }
    port = ntohs(address.sin_port);
}

RefusingPort::~RefusingPort() {
    close(fd);
}

std::string RefusingPort::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port) + path;
}

void SetEnvironment(const std::string& name, const std::string& value) {
    setenv(name.c_str(), value.c_str(), 1);
}

void UnsetEnvironment(const std::string& name) {
    unsetenv(name.c_str());
}

ScopedTimeZone::ScopedTimeZone(const std::string& zone) : active(true) {
    if (const char* old = std::getenv("TZ")) {
        // The value is copied because the setenv below may invalidate the pointer from getenv.
        // hadValue separates an unset TZ from an empty one, so the destructor can restore either.
        saved = old;
        hadValue = true;
    }
    setenv("TZ", zone.c_str(), 1);
    // localtime_r need not look at TZ again by itself; tzset makes the new zone take effect.
    tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
    if (hadValue) {
        setenv("TZ", saved.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}

int ProcessThreadCount() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
    return -1;
}

std::string LocalTimestamp(int64_t unixSeconds) {
    const time_t when = static_cast<time_t>(unixSeconds);
    tm parts{};
    localtime_r(&when, &parts);
    char text[32];
    // tm_year counts from 1900 and tm_mon from 0: 125, 0, 5, 9 and 7 print as "202501050907".
    std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min);
    return text;
}

}  // namespace kelvane_test
