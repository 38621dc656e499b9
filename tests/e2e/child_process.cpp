/*
 * Forks and execs a program in its own process group, then follows it by polling. Running is the
 * one place that reaps the child, and it stores the exit status and CPU total that Wait and
 * CpuSeconds hand out later. Stop ends the whole group and clears the pid, which is what allows
 * another Start. RunAndRead puts these steps together for short commands whose output is wanted.
 */
#include "tests/e2e/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace e2e {

ChildProcess::~ChildProcess() {
    Stop(std::chrono::milliseconds(500));
}

bool ChildProcess::Start(const std::vector<std::string>& argv, const Environment& env,
                         const std::string& outputFile, int keepFd, bool dropErrors) {
    // A program that has ended still holds pid_, so Stop has to come before a second Start.
    if (argv.empty() || pid_ > 0) return false;
    // Both sides of the fork set the process group, so it exists whichever runs first and an early
    // Stop finds it.
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
        ::setpgid(0, 0);  // a group of its own, so Stop reaches its children too
        const int out = outputFile.empty()
                            ? ::open("/dev/null", O_WRONLY)
                            : ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        const int in = ::open("/dev/null", O_RDONLY);
        const int err = dropErrors ? ::open("/dev/null", O_WRONLY) : out;
        // The child leaves with _exit so the parent's exit handlers and buffered output do not run
        // twice. The caller sees 126 here, or 127 when exec fails, as an ordinary exit status.
        if (out < 0 || in < 0 || err < 0) ::_exit(126);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        if (keepFd >= 0) {
            // dup2 onto another number clears close-on-exec on the copy, but dup2 of 3 onto itself
            // changes nothing, so the flag is cleared by hand.
            if (keepFd != 3) {
                ::dup2(keepFd, 3);
            } else {
                ::fcntl(3, F_SETFD, 0);
            }
        }
        // These changes go on top of the inherited environment and come before execvp, so a PATH
        // given here also decides where the program is found.
        for (const auto& [name, value] : env) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ::setpgid(pid, pid);
    pid_ = pid;
    status_.reset();
    return true;
}

bool ChildProcess::Running() {
    // Once status_ is set the child has been reaped and must not be waited for again.
    if (pid_ <= 0 || status_) return false;
    int status = 0;
    struct rusage usage {};
    const pid_t r = ::wait4(pid_, &status, WNOHANG, &usage);
    if (r == 0) return true;
    // A program ended by SIGTERM (15) reports 143.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    endedCpu_ = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
                usage.ru_stime.tv_usec / 1e6;
    return false;
}

double ChildProcess::CpuSeconds() {
    if (!Running()) return endedCpu_;
    // Fields 14 and 15 of /proc/<pid>/stat, after the command name in parentheses.
    std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    // The command name may itself hold spaces or parentheses, so the last one is sought. Two
    // characters on starts field 3, hence the loop's first index.
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return 0.0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

std::optional<int> ChildProcess::Wait(std::chrono::milliseconds limit) {
    if (pid_ <= 0) return std::nullopt;
    WaitFor([&] { return !Running(); }, limit, std::chrono::milliseconds(20));
    return status_;
}

void ChildProcess::Stop(std::chrono::milliseconds grace) {
    if (pid_ <= 0) return;
    if (Running()) {
        ::kill(-pid_, SIGTERM);
        if (!Wait(grace)) {
            ::kill(-pid_, SIGKILL);
            Wait(std::chrono::seconds(5));
        }
    }
    // Whatever the program left in its group (helpers it started) goes too.
    ::kill(-pid_, SIGKILL);
    // The status and CPU total are kept, but Wait gives nothing from here on.
    pid_ = -1;
}

std::optional<std::string> RunAndRead(const std::vector<std::string>& argv, const Environment& env,
                                      std::chrono::milliseconds limit) {
    char pattern[] = "/tmp/kelvane-e2e-out-XXXXXX";
    const int fd = ::mkstemp(pattern);
    if (fd < 0) return std::nullopt;
    ::close(fd);
    std::optional<std::string> result;
    {
        // The inner scope ends the child, killing it if it overran the limit, before the output
        // file is unlinked.
        ChildProcess child;
        if (child.Start(argv, env, pattern, -1, true)) {
            const std::optional<int> status = child.Wait(limit);
            if (status && *status == 0) {
                std::ifstream in(pattern);
                std::stringstream text;
                text << in.rdbuf();
                result = text.str();
            }
        }
    }
    ::unlink(pattern);
    return result;
}

}  // namespace e2e
