/*
 * Runs a private X server and, on request, a compositor as child processes, and runs shell
 * commands. Start has to succeed before StartCompositor, which connects to the display name that
 * Start stored. Start also sets DISPLAY in this process, so the compositor and commands launched
 * afterwards inherit it. The destructor ends both children.
 */
#include "tests/toolkit/posix/xvfb.h"

#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace kelvane_test {

bool XvfbServer::Start(int width, int height) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    std::string fd = std::to_string(fds[1]);
    std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    std::vector<std::string> args = {"Xvfb", "-displayfd", fd,    "-screen", "0",
                                     screen, "-nolisten",  "tcp", "-noreset"};
    // These pointers reach into the strings of args, so args must stay unchanged until execvp has
    // used them.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        // The server must not outlive a test that crashes or is killed by its timeout.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        close(fds[0]);
        execvp("Xvfb", argv.data());
        _exit(127);
    }
    // With the parent's write end closed, a child that exits early brings end of file: read
    // returns 0 and the loop below ends without waiting for its timeout.
    close(fds[1]);
    if (pid_ < 0) {
        close(fds[0]);
        return false;
    }
    // The server writes its display number and a newline once it accepts clients.
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    while (poll(&p, 1, 10000) > 0) {
        char c;
        if (read(fds[0], &c, 1) != 1 || c == '\n') break;
        number.push_back(c);
    }
    close(fds[0]);
    if (number.empty()) return false;
    display_ = ":" + number;
    setenv("DISPLAY", display_.c_str(), 1);
    return true;
}

bool XvfbServer::StartCompositor() {
    ::Display* display = XOpenDisplay(display_.c_str());
    if (!display) return false;
    compositor_ = fork();
    if (compositor_ == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        execlp("xcompmgr", "xcompmgr", "-n", static_cast<char*>(nullptr));
        _exit(127);
    }
    // The manager composites once it owns the screen's compositing selection; one that cannot
    // start exits instead. Windows made before that would get no alpha visual.
    Atom selection = XInternAtom(display, "_NET_WM_CM_S0", False);
    bool owned = false;
    // At most 500 rounds of 20 ms, about 10 seconds; after a failed fork the loop is skipped and
    // the result is false.
    for (int i = 0; compositor_ > 0 && i < 500 && !owned; ++i) {
        int status = 0;
        if (waitpid(compositor_, &status, WNOHANG) != 0) break;
        owned = XGetSelectionOwner(display, selection) != None;
        if (!owned) usleep(20000);
    }
    XCloseDisplay(display);
    return owned;
}

XvfbServer::~XvfbServer() {
    // The compositor is a client of the server, so it is stopped and reaped first.
    if (compositor_ > 0) {
        kill(compositor_, SIGTERM);
        int status = 0;
        waitpid(compositor_, &status, 0);
    }
    // A server that was never forked leaves pid_ at -1, and kill(-1) would signal every process
    // this one may signal.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
}

std::string RunCommand(const std::string& command, bool* ok) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        if (ok) *ok = false;
        return out;
    }
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    int status = pclose(pipe);
    // The exit code is meaningful only after a normal exit; death by a signal counts as failure.
    if (ok) *ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return out;
}

}  // namespace kelvane_test
