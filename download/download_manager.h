#pragma once
// The download manager: runs one download task per game on the network service's task pool,
// reports through plain function-pointer callbacks, retries failed attempts on its own and
// raises the "download_begin" / "download_end" events. Reached as
// CTNSingleton<CTarnicGameDownloadManager>::Instance() and used through its interface.
#include <condition_variable>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>

#include "download/download_status.h"
#include "download/file_entry.h"
#include "support/tn_critical_section.h"

namespace tn_reporter {
class UdpReporter;
}

class ITarnicGameDownloadManager {
  public:
    // installDir is UTF-16 and not null; callbacks may be null. False when a task for gameId is
    // already running (reported as AlreadyRunning before the call returns).
    virtual bool StartDownload(int32_t gameId, const char16_t* installDir,
                               ProgressCallback progress, SpeedCallback speed, void* userData) = 0;
    // A request: the task notices it at its next look at the task table. Always true.
    virtual bool StopDownload(int32_t gameId) = 0;
    virtual bool StartUpdate(int32_t gameId, const char16_t* installDir, ProgressCallback progress,
                             SpeedCallback speed, void* userData) = 0;
    virtual bool StopUpdate(int32_t gameId) = 0;
    // Lets a task that gave up after its automatic retries try again. Always true.
    virtual bool Retry(int32_t gameId) = 0;

  protected:
    // Destroyed only through the singleton, never through this interface.
    ~ITarnicGameDownloadManager() = default;
};

class CTarnicGameDownloadManager final : public ITarnicGameDownloadManager {
  public:
    using EDownloadType = ::EDownloadType;

    CTarnicGameDownloadManager();
    // Stops every task and waits for the running ones to return before the reporter goes.
    ~CTarnicGameDownloadManager();
    CTarnicGameDownloadManager(const CTarnicGameDownloadManager&) = delete;
    CTarnicGameDownloadManager& operator=(const CTarnicGameDownloadManager&) = delete;

    bool StartDownload(int32_t gameId, const char16_t* installDir, ProgressCallback progress,
                       SpeedCallback speed, void* userData) override;
    bool StopDownload(int32_t gameId) override;
    bool StartUpdate(int32_t gameId, const char16_t* installDir, ProgressCallback progress,
                     SpeedCallback speed, void* userData) override;
    bool StopUpdate(int32_t gameId) override;
    bool Retry(int32_t gameId) override;

    bool IsRetryRequested(int32_t gameId);
    bool IsTaskActive(int32_t gameId);

  private:
    // Each Start gets a token of its own; a task counts as active only while the table holds its
    // token, so a task stopped and started again before it noticed the stop ends instead of
    // running beside its successor.
    struct TaskSlot {
        bool retryRequested = false;
        uint64_t token = 0;
    };
    struct TaskContext;
    // Lets the destructor wait for queued and running tasks, keeps tasks that run after it from
    // touching a manager that is gone, and lets a task wait until the older tasks of its game
    // have ended. A task is entered when it is queued, not when a pool thread takes it up, so
    // the order of Starts holds whichever thread gets going first.
    struct TaskGate {
        std::mutex mutex;
        std::condition_variable changed;
        bool open = true;
        std::map<int32_t, std::set<uint64_t>> pending;  // game id -> tokens of unfinished tasks
        void Enter(int32_t gameId, uint64_t token);
        void Leave(int32_t gameId, uint64_t token);
        // Returns once no task of gameId with an older token is left; false when the manager
        // is going away.
        bool WaitForOlder(int32_t gameId, uint64_t token);
    };
    // Leaves the gate when the queued task has run, or when the pool drops it unrun.
    struct TaskTicket;

    bool Start(EDownloadType type, int32_t gameId, const char16_t* installDir,
               ProgressCallback progress, SpeedCallback speed, void* userData);
    // RunDownloadTask under the task's request stop test; an exception fails the task, which
    // then waits for Retry or a stop like one that used up its automatic retries.
    void RunGuardedTask(TaskContext& task);
    // True when a Retry asks for the task to run again.
    bool WaitAfterException(TaskContext& task, const char* what);
    // Once Failed is reported: true on a Retry request, false (Stopped reported) once stopped.
    bool WaitForRetry(TaskContext& task);
    // Raises the task's one "download_end"; later calls do nothing.
    void ReportTaskEnd(TaskContext& task, bool complete);
    void RunDownloadTask(TaskContext& task);
    // The pending files of combined; finishedBytes is the size of the files it names that this
    // task has finished already.
    std::list<FileEntry> PrepareDownloadList(TaskContext& task,
                                             const std::list<FileEntry>& combined,
                                             int32_t& attemptResult, uint64_t& finishedBytes);
    bool IsTokenActive(int32_t gameId, uint64_t token);
    bool TakeRetryRequest(int32_t gameId, uint64_t token);
    void RemoveTask(int32_t gameId, uint64_t token);

    std::unordered_map<int32_t, TaskSlot> taskTable;
    CTNCriticalSection tableLock;
    std::unique_ptr<tn_reporter::UdpReporter> reporter;
    uint64_t lastToken = 0;  // guarded by tableLock
    std::shared_ptr<TaskGate> gate;
};
