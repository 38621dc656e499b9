#pragma once
// The download manager: runs one download task per game on the network service's task pool,
// reports through plain function-pointer callbacks, retries failed attempts on its own and
// raises the "download_begin" / "download_end" events. Reached as
// CTNSingleton<CTarnicGameDownloadManager>::Instance() and used through its interface.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "download/download_status.h"
#include "download/file_entry_list.h"
#include "download/task_gate.h"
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
    // What one run of a task keeps from one attempt to the next; a run after an exception and
    // a Retry starts afresh.
    struct TaskRun;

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
    // One run of the task: attempts until it is finished, stopped, or given up on.
    void RunDownloadTask(TaskContext& task);
    // Raises the task's one "download_begin"; later calls do nothing.
    void ReportTaskBegin(TaskContext& task);
    // The task's download handler, made on the first attempt; false (HandlerFailed reported)
    // when none can be made.
    bool EnsureHandler(TaskContext& task);
    // The steps of one attempt, in the order they run. Each leaves a failure or a stop in
    // attemptResult and does nothing once an earlier step has left one there.
    // The file lists of every content id, one after the other; empty with Failed when a
    // version is missing.
    FileEntryList FetchFileLists(TaskContext& task, const std::string& baseUrl,
                                 int32_t& attemptResult);
    // Makes run.pendingFiles from combined when the lists are new to this run.
    void PreparePendingList(TaskContext& task, TaskRun& run, FileEntryList&& combined,
                            int32_t& attemptResult);
    // Fetches the pending files. Returns the task's end when there was nothing to fetch or the
    // task was stopped before the transfer, 0 otherwise.
    int32_t Transfer(TaskContext& task, TaskRun& run, bool listed, const std::string& baseUrl,
                     int32_t& attemptResult);
    // Failed when a file of the prepared lists is not in place after a transfer that went well.
    void CheckFilesInPlace(TaskContext& task, TaskRun& run, int32_t& attemptResult);
    // Installs, stops, or pauses before the next attempt. Returns the task's end, or 0 when
    // another attempt follows.
    int32_t SettleAttempt(TaskContext& task, TaskRun& run, int32_t attemptResult);
    // The pending files of combined; finishedBytes is the size of the files it names that this
    // task has finished already.
    FileQueue PrepareDownloadList(TaskContext& task,
                                  const std::shared_ptr<const FileEntryList>& combined,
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
