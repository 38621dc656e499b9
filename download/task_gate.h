#pragma once
// The order download tasks run in and the wait for them to end. Lets the download manager's
// destructor wait for queued and running tasks, keeps tasks that run after it from touching a
// manager that is gone, and lets a task wait until the older tasks of its game have ended. A
// task is entered when it is queued, not when a pool thread takes it up, so the order of Starts
// holds whichever thread gets going first.
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>

class TaskGate {
  public:
    void Enter(int32_t gameId, uint64_t token);
    void Leave(int32_t gameId, uint64_t token);
    // Returns once no task of gameId with an older token is left; false when the gate is closed.
    bool WaitForOlder(int32_t gameId, uint64_t token);
    // Closes the gate, wakes the tasks waiting for an older one (they see it closed and return)
    // and returns once every entered task has left.
    void CloseAndWait();

  private:
    std::mutex mutex;
    std::condition_variable changed;
    bool open = true;
    std::map<int32_t, std::set<uint64_t>> pending;  // game id -> tokens of unfinished tasks
};

// Leaves the gate when the queued task has run, or when the pool drops it unrun.
class TaskTicket {
  public:
    TaskTicket(std::shared_ptr<TaskGate> gate, int32_t gameId, uint64_t token);
    ~TaskTicket();
    TaskTicket(const TaskTicket&) = delete;
    TaskTicket& operator=(const TaskTicket&) = delete;

    // The gate's WaitForOlder for this ticket's task.
    bool WaitForOlder() { return gate->WaitForOlder(gameId, token); }

  private:
    std::shared_ptr<TaskGate> gate;
    int32_t gameId;
    uint64_t token;
};
