/*
 * Runs the collector as a child process and reads its standard output through a pipe, one line at
 * a time. Bytes read past the returned line stay in State for the next call of Line. Wait reaps
 * the child, and the destructor sends SIGTERM first if it has not been reaped yet.
 */
#include "tests/telemetry/collector_process.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

struct CollectorProcess::State {
    pid_t pid = -1;
    int out = -1;
    std::string pending;
};

CollectorProcess::CollectorProcess(std::vector<std::string> args)
    : state_(std::make_unique<State>()) {
    int out[2];
    if (::pipe(out) != 0) return;
    state_->pid = ::fork();
    if (state_->pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        std::vector<char*> argv;
        static std::string exe = KELVANE_COLLECTOR_EXE;
        argv.push_back(exe.data());
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(exe.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    // The parent's copy of the write end is closed by now; while it stayed open, read could never
    // report the end of the child's output.
    state_->out = out[0];
}

CollectorProcess::~CollectorProcess() {
    if (state_->pid > 0) {
        ::kill(state_->pid, SIGTERM);
        Wait();
    }
    if (state_->out >= 0) ::close(state_->out);
}

std::string CollectorProcess::Line() {
    std::string& pending = state_->pending;
    for (;;) {
        const size_t lf = pending.find('\n');
        if (lf != std::string::npos) {
            std::string line = pending.substr(0, lf);
            pending.erase(0, lf + 1);
            return line;
        }
        pollfd p{state_->out, POLLIN, 0};
        // No data within 5 seconds, end of output and a failed read each give an empty string; an
        // unfinished line stays in pending.
        if (state_->out < 0 || ::poll(&p, 1, 5000) <= 0) return {};
        char buffer[4096];
        const ssize_t n = ::read(state_->out, buffer, sizeof buffer);
        if (n <= 0) return {};
        pending.append(buffer, static_cast<size_t>(n));
    }
}

int CollectorProcess::Wait() {
    int status = 0;
    // Forgetting the pid once it is reaped keeps the destructor from signalling a number the
    // system may have given to another process.
    if (state_->pid > 0 && ::waitpid(state_->pid, &status, 0) == state_->pid) state_->pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
