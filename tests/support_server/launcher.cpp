// kelvane-test-launcher PORT: runs one Linux program for a Windows test under Wine. Wine starts
// a Linux program from CreateProcessW, but hands back neither its exit status nor pipes to it,
// so the test listens on 127.0.0.1:PORT, this launcher connects and reads the request
//   mode \0 NAME=VALUE \0 ... \0 \0 argv[0] \0 ... \0 \0
// and runs the program. mode "serve": the connection is the program's standard input and
// output (the content server prints its URL there and ends when the test closes its side, or
// dies). mode "watch": the connection is the program's standard output only, and the launcher
// ends the program (SIGTERM) when the test closes its side or dies, for programs that do not
// watch their input. mode "run" / "run-quiet": output discarded (quiet: error output too).
// Either way the exit status follows as "\nexit N\n" (N -1 when it did not exit normally).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

bool ReadField(int fd, std::string& field) {
    field.clear();
    for (;;) {
        char c = 0;
        const ssize_t n = read(fd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        if (c == '\0') return true;
        field += c;
    }
}

// Waits for the child; in watch mode ends it once the test's side of fd has closed.
int WaitForChild(pid_t child, int fd, bool watch) {
    int status = 0;
    bool ending = !watch;
    for (;;) {
        const pid_t got = waitpid(child, &status, ending ? 0 : WNOHANG);
        if (got == child) return status;
        if (got < 0 && errno != EINTR) return -1;
        if (ending) continue;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        char buffer[256];
        if (read(fd, buffer, sizeof buffer) > 0) continue;  // the test sends nothing more
        kill(child, SIGTERM);
        ending = true;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(std::atoi(argv[1])));
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return 3;

    std::string mode;
    std::string field;
    std::vector<std::string> env;
    std::vector<std::string> args;
    if (!ReadField(fd, mode)) return 4;
    while (ReadField(fd, field) && !field.empty()) env.push_back(field);
    while (ReadField(fd, field) && !field.empty()) args.push_back(field);
    if (args.empty()) return 4;

    const pid_t child = fork();
    if (child == 0) {
        const int null = open("/dev/null", O_RDWR);
        const bool serve = mode == "serve";
        dup2(serve ? fd : null, STDIN_FILENO);
        dup2(serve || mode == "watch" ? fd : null, STDOUT_FILENO);
        if (mode == "run-quiet") dup2(null, STDERR_FILENO);
        // Wine hands over the Windows environment, whose PATH names Windows folders.
        setenv("PATH", "/usr/local/bin:/usr/bin:/bin", 1);
        for (auto& e : env) putenv(e.data());
        std::vector<char*> childArgs;
        for (auto& a : args) childArgs.push_back(a.data());
        childArgs.push_back(nullptr);
        execvp(childArgs[0], childArgs.data());
        _exit(127);
    }
    const int status = child > 0 ? WaitForChild(child, fd, mode == "watch") : -1;
    const int code = status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const std::string answer = "\nexit " + std::to_string(code) + "\n";
    // The test may have gone: no SIGPIPE for a trailer no one reads.
    (void)!send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
    close(fd);
    return 0;
}
