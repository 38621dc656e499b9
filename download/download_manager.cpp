#include "download/download_manager.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "download/content_path.h"
#include "download/download_handler.h"
#include "download/download_test_seam.h"
#include "download/game_downloader.h"
#include "download/install_record.h"
#include "download/intact_file.h"
#include "download/listed_files.h"
#include "download/remote_manifest.h"
#include "network/network_service.h"
#include "network/request_stop.h"
#include "network/signed_url.h"
#include "platform/system.h"
#include "platform/tree_file.h"
#include "platform/tree_missing_folders.h"
#include "support/debug_log.h"
#include "telemetry/download_events.h"
#include "telemetry/reporter.h"

namespace {

constexpr uint32_t kDefaultWaitStepMs = 1000;
// Failed attempts in a row after which the task waits for the user instead of retrying.
constexpr int32_t kAutomaticRetries = 10;
// The pause after a failed attempt, in waiting steps.
constexpr uint32_t kPauseSteps = 3;

std::atomic<uint32_t> g_waitStepMs{kDefaultWaitStepMs};

// What tells the entries of one local file apart, across content ids and spellings.
std::string FileKey(const FileEntryView& entry) {
    std::string key;
    key.reserve(entry.installDir.size() + 1 + entry.path.size());
    key.append(entry.installDir).append(1, '/').append(entry.path);
    return key;
}

uint32_t WaitStepMs() {
    return g_waitStepMs.load(std::memory_order_relaxed);
}

}  // namespace

namespace download_test_seam {

void SetRetryWaitStep(uint32_t milliseconds) {
    g_waitStepMs.store(milliseconds == 0 ? kDefaultWaitStepMs : milliseconds);
}

}  // namespace download_test_seam

struct CTarnicGameDownloadManager::TaskContext {
    EDownloadType type = EDownloadType::Download;
    int32_t gameId = 0;
    uint64_t token = 0;
    std::u16string installDir;
    // What the task made in installDir, for a stop to take back.
    std::shared_ptr<CInstallRecord> record;
    ProgressCallback progress = nullptr;
    SpeedCallback speed = nullptr;
    void* userData = nullptr;
    // What the two events tell. Kept across the runs that an exception and a Retry make of one
    // task: between them they raise one "download_begin" and one "download_end", and the end
    // counts the bytes and the first transfer of every run.
    bool begun = false;
    bool ended = false;
    int64_t beginTime = 0;
    uint64_t totalBytes = 0;
    uint64_t downloadedBytes = 0;
    int64_t transferStart = 0;
    std::string failedUrl;
    // Kept across those runs too: one handler per task, so its OnBeforeDownload runs once.
    std::unique_ptr<DownloadHandler> handler;
    // The files this task has finished (FileKey), whichever run or list finished them.
    std::set<std::string> finishedFiles;
    // The status that told the caller how the task ended (Finished, NothingToDownload, Stopped,
    // HandlerFailed); 0 while it goes on. Once told, the end stands, whatever throws after it.
    int32_t endReported = 0;

    void ReportEnd(int32_t status) {
        endReported = status;
        Report(status, 0, 0, status == Finished ? 100.0 : 0.0);
    }

    void Report(int32_t status, uint64_t downloaded = 0, uint64_t total = 0, double progress = 0.0,
                double prepareProgress = 0.0) const {
        if (this->progress == nullptr) return;
        GameDownloadProgressInfo info;
        info.gameId = gameId;
        info.status = status;
        info.downloadedBytes = downloaded;
        info.totalBytes = total;
        info.progress = progress;
        info.prepareProgress = prepareProgress;
        this->progress(userData, info);
    }
};

struct CTarnicGameDownloadManager::TaskRun {
    FileQueue pendingFiles;
    // The combined file lists pendingFiles was prepared from (and points into).
    std::shared_ptr<const FileEntryList> preparedFrom;
    bool prepared = false;
    int32_t attemptCounter = 0;
};

CTarnicGameDownloadManager::CTarnicGameDownloadManager()
    : reporter(std::make_unique<tn_reporter::UdpReporter>(tn_reporter::kCollectorPort)),
      gate(std::make_shared<TaskGate>()) {
    // The reporter's constructor has opened its socket and looked up the collector already;
    // a second Init would only repeat the lookup on the window's thread.
    reporter->StartUploader();
}

CTarnicGameDownloadManager::~CTarnicGameDownloadManager() {
    {
        CTNAutoLock lock(tableLock);
        taskTable.clear();
    }
    // Every task notices the empty table within one waiting step or progress tick.
    gate->CloseAndWait();
    reporter.reset();
}

bool CTarnicGameDownloadManager::StartDownload(int32_t gameId, const char16_t* installDir,
                                               ProgressCallback progress, SpeedCallback speed,
                                               void* userData) {
    return Start(EDownloadType::Download, gameId, installDir, progress, speed, userData);
}

bool CTarnicGameDownloadManager::StartUpdate(int32_t gameId, const char16_t* installDir,
                                             ProgressCallback progress, SpeedCallback speed,
                                             void* userData) {
    return Start(EDownloadType::Update, gameId, installDir, progress, speed, userData);
}

bool CTarnicGameDownloadManager::StopDownload(int32_t gameId) {
    CTNAutoLock lock(tableLock);
    taskTable.erase(gameId);
    return true;
}

bool CTarnicGameDownloadManager::StopUpdate(int32_t gameId) {
    return StopDownload(gameId);
}

bool CTarnicGameDownloadManager::Retry(int32_t gameId) {
    CTNAutoLock lock(tableLock);
    const auto it = taskTable.find(gameId);
    if (it != taskTable.end()) it->second.retryRequested = true;
    return true;
}

bool CTarnicGameDownloadManager::IsRetryRequested(int32_t gameId) {
    CTNAutoLock lock(tableLock);
    const auto it = taskTable.find(gameId);
    return it != taskTable.end() && it->second.retryRequested;
}

bool CTarnicGameDownloadManager::IsTaskActive(int32_t gameId) {
    CTNAutoLock lock(tableLock);
    return taskTable.count(gameId) != 0;
}

bool CTarnicGameDownloadManager::IsTokenActive(int32_t gameId, uint64_t token) {
    CTNAutoLock lock(tableLock);
    const auto it = taskTable.find(gameId);
    return it != taskTable.end() && it->second.token == token;
}

bool CTarnicGameDownloadManager::TakeRetryRequest(int32_t gameId, uint64_t token) {
    CTNAutoLock lock(tableLock);
    const auto it = taskTable.find(gameId);
    if (it == taskTable.end() || it->second.token != token || !it->second.retryRequested) {
        return false;
    }
    it->second.retryRequested = false;
    return true;
}

void CTarnicGameDownloadManager::RemoveTask(int32_t gameId, uint64_t token) {
    CTNAutoLock lock(tableLock);
    const auto it = taskTable.find(gameId);
    if (it != taskTable.end() && it->second.token == token) taskTable.erase(it);
}

bool CTarnicGameDownloadManager::Start(EDownloadType type, int32_t gameId,
                                       const char16_t* installDir, ProgressCallback progress,
                                       SpeedCallback speed, void* userData) {
    CTNAutoLock lock(tableLock);
    if (taskTable.count(gameId) != 0) {
        if (progress != nullptr) {
            GameDownloadProgressInfo info;
            info.gameId = gameId;
            info.status = AlreadyRunning;
            progress(userData, info);
        }
        return false;
    }
    const uint64_t token = ++lastToken;
    taskTable[gameId] = TaskSlot{false, token};

    auto task = std::make_shared<TaskContext>();
    task->type = type;
    task->gameId = gameId;
    task->token = token;
    task->installDir = installDir != nullptr ? std::u16string(installDir) : std::u16string();
    task->record = CInstallRecord::ForFolder(task->installDir);
    task->progress = progress;
    task->speed = speed;
    task->userData = userData;
    auto ticket = std::make_shared<TaskTicket>(gate, gameId, token);
    const bool queued =
        CTNSingleton<CTarnicNetworkService>::Instance()->RunTask([this, task, ticket]() mutable {
            // A task stopped just before this Start may still be in a transfer or an install
            // step; it notices the stop within a progress tick or a waiting step. Running beside
            // it would let it delete or overwrite the files this task writes, and its Stopped
            // report would reach the caller after this task's first reports.
            if (ticket->WaitForOlder()) RunGuardedTask(*task);
            // Done here rather than whenever the pool lets go of this callable.
            ticket.reset();
        });
    ticket.reset();
    // A task that can never run must not hold the id, or every later Start would find it
    // "already running".
    if (!queued) {
        taskTable.erase(gameId);
        return false;
    }
    return true;
}

FileQueue CTarnicGameDownloadManager::PrepareDownloadList(
    TaskContext& task, const std::shared_ptr<const FileEntryList>& combined, int32_t& attemptResult,
    uint64_t& finishedBytes) {
    // Entries are fetched in list order, so of several entries for one file (two content ids
    // listing the same path) the last one writes what the install leaves. Only that one is
    // checked and fetched: checking the earlier ones against the last one's file would fetch
    // them on every run, each run undoing the one before.
    const FileEntryList& list = *combined;
    const std::vector<bool> isLast = FindLastWriters(list);
    std::vector<uint32_t> pending;
    finishedBytes = 0;
    // In a fresh folder the first missing folder on each file's way answers for the rest below.
    platform::TreeMissingFolders missing;
    for (size_t i = 0; i < list.size(); ++i) {
        if (!IsTokenActive(task.gameId, task.token)) {
            attemptResult = Stopped;
            finishedBytes = 0;
            return {};
        }
        if (isLast[i]) {
            const FileEntry entry = list[i];
            if (!IsFileIntact(entry, &missing)) {
                pending.push_back(static_cast<uint32_t>(i));
            } else if (task.finishedFiles.count(FileKey(list.View(i))) != 0) {
                // Fetched by this task and still what this list names: part of the job, done.
                finishedBytes += entry.fileSize;
            }
        }
        task.Report(Preparing, 0, 0, 0.0,
                    static_cast<double>(i + 1) / static_cast<double>(list.size()));
    }
    pending.shrink_to_fit();
    return FileQueue(combined, std::move(pending));
}

void CTarnicGameDownloadManager::RunGuardedTask(TaskContext& task) {
    // Every request of the task, however slow its peer, ends within about a second of a stop.
    RequestStopScope stopScope(
        [this, id = task.gameId, token = task.token] { return !IsTokenActive(id, token); });
    for (;;) {
        try {
            RunDownloadTask(task);
            return;
        } catch (const std::exception& e) {
            if (!WaitAfterException(task, e.what())) return;
        } catch (...) {
            if (!WaitAfterException(task, "unknown exception")) return;
        }
    }
}

bool CTarnicGameDownloadManager::WaitAfterException(TaskContext& task, const char* what) {
    // The pool would swallow the exception: no final report, and the id left in the table
    // would answer every later Start with AlreadyRunning. Each step here may meet the same
    // trouble again (no memory, a throwing callback) and must not keep the others from running.
    try {
        LogError("下载游戏[" + std::to_string(task.gameId) + "]失败, 任务异常终止：" + what);
    } catch (...) {
    }
    if (task.endReported != 0) {
        // The caller was told how the task ended (the report itself may be what threw): the
        // end event tells the same, and nothing is left to wait for.
        try {
            ReportTaskEnd(task, task.endReported == Finished);
        } catch (...) {
        }
    } else if (!task.ended) {
        // A task that has sent its end event already has nothing left to wait for; any other
        // waits as for a Retry.
        try {
            // Failed means "waiting for Retry" to every caller (the window shows its retry
            // button, kelvane-fetch stops the task), so the task waits as one that used up its
            // automatic retries: Retry runs it again from the start, a stop ends it.
            task.Report(Failed);
            if (WaitForRetry(task)) return true;
        } catch (...) {
        }
        try {
            ReportTaskEnd(task, false);
        } catch (...) {
        }
    }
    task.handler.reset();
    RemoveTask(task.gameId, task.token);
    return false;
}

void CTarnicGameDownloadManager::ReportTaskEnd(TaskContext& task, bool complete) {
    // Marked first: an end that fails half-way is not tried a second time.
    if (task.ended) return;
    task.ended = true;
    const int64_t endTime = GetServerTime();
    const int64_t downloadTime = task.transferStart != 0 ? endTime - task.transferStart : 0;
    ReportDownloadEnd(reporter.get(), static_cast<int32_t>(task.type), task.gameId, task.beginTime,
                      endTime, downloadTime, task.totalBytes, task.downloadedBytes, complete,
                      task.failedUrl);
}

bool CTarnicGameDownloadManager::WaitForRetry(TaskContext& task) {
    const uint32_t step = WaitStepMs();
    for (;;) {
        if (TakeRetryRequest(task.gameId, task.token)) return true;
        if (!IsTokenActive(task.gameId, task.token)) {
            task.ReportEnd(Stopped);
            return false;
        }
        platform::SleepMs(step);
    }
}

void CTarnicGameDownloadManager::RunDownloadTask(TaskContext& task) {
    TaskRun run;
    int32_t finalResult = 0;
    ReportTaskBegin(task);
    while (finalResult == 0) {
        if (!EnsureHandler(task)) {
            finalResult = HandlerFailed;
            break;
        }
        int32_t attemptResult = 0;
        const std::string baseUrl = task.handler->GetBaseUrl();
        FileEntryList combined = FetchFileLists(task, baseUrl, attemptResult);
        const bool listed = !combined.empty();
        PreparePendingList(task, run, std::move(combined), attemptResult);
        finalResult = Transfer(task, run, listed, baseUrl, attemptResult);
        if (finalResult != 0) break;
        CheckFilesInPlace(task, run, attemptResult);
        finalResult = SettleAttempt(task, run, attemptResult);
    }

    ReportTaskEnd(task, finalResult == Finished);
    task.handler.reset();
    if (finalResult != Stopped) {
        switch (task.type) {
            case EDownloadType::Download:
            case EDownloadType::Update:
                RemoveTask(task.gameId, task.token);
                break;
        }
    }
}

void CTarnicGameDownloadManager::ReportTaskBegin(TaskContext& task) {
    // A run after an exception and a Retry belongs to the task that has begun already.
    if (task.begun) return;
    task.beginTime = GetServerTime();
    ReportDownloadBegin(reporter.get(), static_cast<int32_t>(task.type), task.gameId,
                        task.beginTime);
    task.begun = true;
}

bool CTarnicGameDownloadManager::EnsureHandler(TaskContext& task) {
    if (task.handler) return true;
    task.handler = CreateDownloadHandler(task.gameId, task.installDir, task.type);
    if (!task.handler) {
        LogError("下载游戏[" + std::to_string(task.gameId) + "]失败, 创建DownloadHandler失败");
        task.ReportEnd(HandlerFailed);
        return false;
    }
    task.handler->OnBeforeDownload();
    return true;
}

FileEntryList CTarnicGameDownloadManager::FetchFileLists(TaskContext& task,
                                                         const std::string& baseUrl,
                                                         int32_t& attemptResult) {
    const std::vector<int32_t> contentIds = task.handler->GetContentIds();
    std::vector<std::string> versions;
    for (const int32_t id : contentIds) {
        std::string version = FetchVersion(id, baseUrl, attemptResult);
        if (!version.empty()) versions.push_back(std::move(version));
    }
    FileEntryList combined;
    if (versions.size() < contentIds.size()) {
        attemptResult = Failed;
        return combined;
    }
    // Each list's entries join the combined list as they are, without a copy.
    for (size_t i = 0; i < contentIds.size(); ++i) {
        combined.Append(FetchFileList(contentIds[i], task.handler->GetInstallDir(contentIds[i]),
                                      versions[i], baseUrl, attemptResult));
    }
    return combined;
}

void CTarnicGameDownloadManager::PreparePendingList(TaskContext& task, TaskRun& run,
                                                    FileEntryList&& combined,
                                                    int32_t& attemptResult) {
    // The pending list is made only from a complete set of file lists: one made while a list
    // was missing would leave that list's files out of every later attempt. It is made again
    // when the lists changed since (a new version published between two attempts): the old
    // list's files may be gone from the server, and fetching the rest of them would leave a mix
    // of two versions. Files already intact are skipped again.
    if (combined.empty() || attemptResult != 0) return;
    if (run.prepared && combined == *run.preparedFrom) return;
    // The lists prepared before are of no more use: only the new ones are held from here on.
    run.prepared = false;
    run.pendingFiles.clear();
    run.preparedFrom.reset();
    auto lists = std::make_shared<const FileEntryList>(std::move(combined));
    task.Report(Preparing);
    uint64_t finishedBytes = 0;
    run.pendingFiles = PrepareDownloadList(task, lists, attemptResult, finishedBytes);
    uint64_t pendingSum = 0;
    bool wraps = false;
    for (size_t i = 0, n = run.pendingFiles.size(); i < n; ++i) {
        const uint64_t size = run.pendingFiles.View(i).fileSize;
        wraps = wraps || pendingSum + size < pendingSum;
        pendingSum += size;
    }
    if (attemptResult == 0 && (wraps || finishedBytes + pendingSum < pendingSum)) {
        // Each list alone was summed when it was read; together they still may not wrap around.
        LogError("下载游戏[" + std::to_string(task.gameId) +
                 "]失败，无法解析游戏文件的CRC和路径配置数据");
        run.pendingFiles.clear();
        attemptResult = Failed;
    }
    if (attemptResult != 0) {
        run.prepared = false;
        return;
    }
    run.prepared = true;
    run.preparedFrom = std::move(lists);
    // Once per list, in every folder it names: the leftovers of killed runs go even where
    // nothing is fetched now, and a run meeting another one in the same folder takes the other's
    // live file away (where their systems cannot see each other's locks) at most once.
    SweepAbandonedPartFiles(*run.preparedFrom);
    // The job is what this list names: progress goes on from the files earlier attempts
    // finished that it still names, and a file it replaced or dropped counts no more.
    task.downloadedBytes = finishedBytes;
    task.totalBytes = finishedBytes + pendingSum;
}

int32_t CTarnicGameDownloadManager::Transfer(TaskContext& task, TaskRun& run, bool listed,
                                             const std::string& baseUrl, int32_t& attemptResult) {
    if (attemptResult != 0) return 0;
    if (!listed || !run.prepared) {
        // Every list came back empty without a failure being recorded: nothing to build on, so
        // the attempt counts as failed.
        attemptResult = Failed;
        return 0;
    }
    if (run.pendingFiles.empty()) {
        task.handler->Install();
        task.ReportEnd(NothingToDownload);
        return NothingToDownload;
    }
    if (!IsTokenActive(task.gameId, task.token)) {
        task.handler->OnStopped();
        task.ReportEnd(Stopped);
        return Stopped;
    }
    uint64_t& downloadedBytes = task.downloadedBytes;
    const uint64_t totalBytes = task.totalBytes;
    task.Report(Downloading, downloadedBytes, totalBytes,
                totalBytes == 0
                    ? 0.0
                    : static_cast<double>(downloadedBytes) / static_cast<double>(totalBytes));
    task.failedUrl.clear();
    if (task.transferStart == 0) task.transferStart = GetServerTime();
    auto downloader = std::make_unique<GameDownloader>(
        task.gameId, [this, token = task.token](int32_t id) { return IsTokenActive(id, token); },
        baseUrl, run.pendingFiles);
    downloader->SetTotalBytes(totalBytes);
    downloader->SetJournal(task.record.get());
    downloader->SetCallbacks(task.progress, task.speed, task.userData);
    // The files it took out of its pending list, front first, are finished.
    const auto recordFinished = [&] {
        const size_t finished = run.pendingFiles.size() - downloader->PendingFiles().size();
        for (size_t i = 0; i < finished; ++i)
            task.finishedFiles.insert(FileKey(run.pendingFiles.View(i)));
        downloadedBytes = downloader->CompletedBytes();
    };
    bool ok = false;
    try {
        ok = downloader->Run(run.attemptCounter);
    } catch (...) {
        // The files it finished stay finished; the end event counts them.
        recordFinished();
        throw;
    }
    recordFinished();
    if (!ok) {
        if (!IsTokenActive(task.gameId, task.token)) {
            attemptResult = Stopped;
        } else {
            task.failedUrl = downloader->FailedUrl();
            run.pendingFiles = downloader->PendingFiles();
            attemptResult = Failed;
        }
    }
    return 0;
}

void CTarnicGameDownloadManager::CheckFilesInPlace(TaskContext& task, TaskRun& run,
                                                   int32_t& attemptResult) {
    // Another run in the same folder may have replaced or removed a file since it was written,
    // or deleted the file this run was writing: only an install that is all there is finished,
    // and the next attempt fetches what is not.
    if (attemptResult != 0) return;
    std::vector<uint32_t> notInPlace = FindFilesNotInPlace(*run.preparedFrom);
    if (notInPlace.empty()) return;
    const FileEntryView first = run.preparedFrom->View(notInPlace.front());
    std::string message = "下载游戏[" + std::to_string(task.gameId) + "]失败，文件不完整：" +
                          MakeLocalPath(std::string(first.installDir), std::string(first.path));
    if (notInPlace.size() > 1) message += "，共" + std::to_string(notInPlace.size()) + "个文件";
    LogError(message);
    uint64_t missingBytes = 0;
    for (const uint32_t index : notInPlace) missingBytes += run.preparedFrom->View(index).fileSize;
    task.downloadedBytes = task.totalBytes - std::min(missingBytes, task.totalBytes);
    run.pendingFiles = FileQueue(run.preparedFrom, std::move(notInPlace));
    attemptResult = Failed;
}

int32_t CTarnicGameDownloadManager::SettleAttempt(TaskContext& task, TaskRun& run,
                                                  int32_t attemptResult) {
    if (attemptResult == 0) {
        task.Report(Installing, 0, 0, 100.0);
        task.handler->Install();
        task.ReportEnd(Finished);
        return Finished;
    }
    if (attemptResult == Stopped) {
        task.handler->OnStopped();
        task.ReportEnd(Stopped);
        return Stopped;
    }
    task.handler->OnFailed();
    if (run.attemptCounter < kAutomaticRetries) {
        const uint32_t step = WaitStepMs();
        uint32_t waited = 0;
        while (IsTokenActive(task.gameId, task.token) && waited < kPauseSteps * step) {
            platform::SleepMs(step);
            waited += step;
        }
        ++run.attemptCounter;
        if (IsTokenActive(task.gameId, task.token)) return 0;
        task.ReportEnd(Stopped);
        return attemptResult;
    }
    // Out of automatic retries: the user decides.
    task.Report(Failed);
    if (!WaitForRetry(task)) return attemptResult;
    run.attemptCounter = 0;
    return 0;
}
