#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <system_error>
#include <thread>

#include "platform/file_io.h"
#include "platform/program_search.h"

extern char** environ;

namespace platform {
namespace {

// The program's full path, found before the working folder changes so that a relative name
// means what it meant to the caller. A bare name is looked up on PATH, never in the working
// folder (where downloads land). Empty when there is no such program.
std::string ResolveProgram(const std::string& program) {
    if (program.find('/') != std::string::npos) return AbsolutePath(program);
    return FindProgramOnPath(program);
}

uint32_t WaitForExit(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) return static_cast<uint32_t>(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return 128u + static_cast<uint32_t>(WTERMSIG(status));
    return 0;
}

// Whoever does not wait still has to collect the exit status, or the ended child stays a
// zombie for as long as this program runs.
void ReapInBackground(pid_t pid) {
    try {
        std::thread([pid] { WaitForExit(pid); }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: the zombie stays until this program ends, which is harmless.
    }
}

struct SpawnRequest {
    std::string program;                 // absolute path
    std::vector<std::string> arguments;  // including the program name as argv[0]
    std::string workingDir;
    bool quiet = false;  // standard streams to /dev/null
    bool ownSession = false;
};

// Holds the spawn attribute and file action objects so every exit path destroys them.
class SpawnSetup {
  public:
    SpawnSetup() {
        attrOk_ = ::posix_spawnattr_init(&attr_) == 0;
        actionsOk_ = ::posix_spawn_file_actions_init(&actions_) == 0;
    }
    ~SpawnSetup() {
        if (attrOk_) ::posix_spawnattr_destroy(&attr_);
        if (actionsOk_) ::posix_spawn_file_actions_destroy(&actions_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    bool Prepare(const SpawnRequest& request) {
        if (!attrOk_ || !actionsOk_) return false;
        // A child must not inherit our blocked or ignored signals (SIGPIPE is ignored by
        // network code, SIGINT may be blocked for a signal-handling thread).
        sigset_t none;
        sigemptyset(&none);
        sigset_t all;
        sigfillset(&all);
        sigdelset(&all, SIGKILL);
        sigdelset(&all, SIGSTOP);
        short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
        if (request.ownSession) flags |= POSIX_SPAWN_SETSID;
        if (::posix_spawnattr_setsigmask(&attr_, &none) != 0 ||
            ::posix_spawnattr_setsigdefault(&attr_, &all) != 0 ||
            ::posix_spawnattr_setflags(&attr_, flags) != 0) {
            return false;
        }
        if (request.quiet) {
            if (::posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY,
                                                   0) != 0 ||
                ::posix_spawn_file_actions_addopen(&actions_, STDOUT_FILENO, "/dev/null", O_WRONLY,
                                                   0) != 0 ||
                ::posix_spawn_file_actions_adddup2(&actions_, STDOUT_FILENO, STDERR_FILENO) != 0) {
                return false;
            }
        }
        // Like a process created without inherited handles: none of our files, sockets or
        // pipes leak into the child.
        if (::posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1) != 0) {
            return false;
        }
        if (!request.workingDir.empty() &&
            ::posix_spawn_file_actions_addchdir_np(&actions_, request.workingDir.c_str()) != 0) {
            return false;
        }
        return true;
    }

    // glibc reports a failed chdir or exec in the child as the spawn's own result, so a
    // zero result means the program really runs.
    bool Spawn(const SpawnRequest& request, pid_t& pid) {
        std::vector<char*> argv;
        argv.reserve(request.arguments.size() + 1);
        for (const std::string& a : request.arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        return ::posix_spawn(&pid, request.program.c_str(), &actions_, &attr_, argv.data(),
                             environ) == 0;
    }

  private:
    posix_spawnattr_t attr_{};
    posix_spawn_file_actions_t actions_{};
    bool attrOk_ = false;
    bool actionsOk_ = false;
};

bool HasNul(const std::string& text) {
    return text.find('\0') != std::string::npos;
}

bool Start(const SpawnRequest& request, pid_t& pid) {
    if (request.program.empty() || HasNul(request.program) || HasNul(request.workingDir)) {
        return false;
    }
    for (const std::string& a : request.arguments) {
        if (HasNul(a)) return false;
    }
    SpawnSetup setup;
    return setup.Prepare(request) && setup.Spawn(request, pid);
}

}  // namespace

std::string SystemProgramPath(const std::string& name) {
    return name;
}

bool RunProcess(ProcessLaunchInfo info, uint16_t showCommand, uint32_t* exitCode) {
    SpawnRequest request;
    request.arguments = SplitCommandLine(info.commandLine);
    if (request.arguments.empty()) return false;
    request.program = ResolveProgram(request.arguments.front());
    request.workingDir = info.workingDir;
    request.quiet = showCommand == SW_HIDE;
    pid_t pid = 0;
    if (!Start(request, pid)) return false;
    if (info.wait) {
        const uint32_t code = WaitForExit(pid);
        if (exitCode != nullptr) *exitCode = code;
    } else {
        ReapInBackground(pid);
    }
    return true;
}

bool StartDetachedProcess(const std::string& program, const std::vector<std::string>& arguments,
                          const std::string& workingDir) {
    SpawnRequest request;
    if (program.empty()) return false;
    request.program = AbsolutePath(program);
    request.arguments.reserve(arguments.size() + 1);
    request.arguments.push_back(program);
    request.arguments.insert(request.arguments.end(), arguments.begin(), arguments.end());
    request.workingDir = workingDir;
    request.quiet = true;
    request.ownSession = true;
    pid_t pid = 0;
    if (!Start(request, pid)) return false;
    ReapInBackground(pid);
    return true;
}

}  // namespace platform
