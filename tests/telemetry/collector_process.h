#pragma once
// The kelvane-collector program run for a test, whose standard output the test reads line by
// line. One implementation per system: a child process on Linux (posix/collector_process.cpp);
// under Wine the Linux collector through kelvane-test-launcher (win/collector_process.cpp).
#include <memory>
#include <string>
#include <vector>

class CollectorProcess {
  public:
    explicit CollectorProcess(std::vector<std::string> args);
    // Ends the collector if it still runs, and waits for it.
    ~CollectorProcess();
    CollectorProcess(const CollectorProcess&) = delete;
    CollectorProcess& operator=(const CollectorProcess&) = delete;

    // The next line without its line feed; empty at end of output or when none comes within
    // five seconds.
    std::string Line();
    // Waits for the collector to end; its exit status, -1 when it did not exit normally.
    int Wait();

  private:
    struct State;
    std::unique_ptr<State> state_;
};
