#pragma once
// A program run by a test: started with extra environment, its output captured to a file,
// waited for with a bound, and killed (with its whole process group) if still running at
// the end.
#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

using Environment = std::map<std::string, std::optional<std::string>>;  // nothing: unset

class ChildProcess {
  public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // argv[0] is a path or a name looked up on PATH. Output goes to outputFile (stderr too
    // unless dropErrors), or is dropped when it is empty. keepFd, when >= 0, is passed on as
    // fd 3.
    bool Start(const std::vector<std::string>& argv, const Environment& env = {},
               const std::string& outputFile = {}, int keepFd = -1, bool dropErrors = false);
    pid_t Pid() const { return pid_; }
    bool Running();
    // The exit status (or 128 + signal), or nothing when it did not end in time.
    std::optional<int> Wait(std::chrono::milliseconds limit);
    // SIGTERM, then SIGKILL after a grace period.
    void Stop(std::chrono::milliseconds grace = std::chrono::seconds(3));

    // CPU time (user + system, all threads) the program has used so far; once it has ended,
    // its total.
    double CpuSeconds();

  private:
    pid_t pid_ = -1;
    std::optional<int> status_;
    double endedCpu_ = 0.0;
};

// Runs a program to its end (bounded) and returns its standard output; nothing on failure
// or a non-zero exit.
std::optional<std::string> RunAndRead(const std::vector<std::string>& argv,
                                      const Environment& env = {},
                                      std::chrono::milliseconds limit = std::chrono::seconds(20));

// Polls until pred holds or the limit passes; returns the last value of pred.
template <class Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds limit,
             std::chrono::milliseconds step = std::chrono::milliseconds(50));

}  // namespace e2e

#include <thread>

template <class Pred>
bool e2e::WaitFor(Pred pred, std::chrono::milliseconds limit, std::chrono::milliseconds step) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (pred()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(step);
    }
}
