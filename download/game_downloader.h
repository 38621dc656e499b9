#pragma once
// One transfer attempt of a download task: fetches the pending files one after the other into
// their install folders, keeps the byte counters progress is reported from, samples the speed
// once a second on a thread of its own, and on the first failure stops and leaves behind the
// files still pending and the URL that failed.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "download/download_status.h"
#include "download/file_entry_list.h"
#include "platform/tree_file.h"

class GameDownloader {
  public:
    // True while the task that owns this attempt is still meant to run.
    using StopTest = std::function<bool(int32_t gameId)>;

    GameDownloader(int32_t gameId, StopTest isActive, std::string baseUrl, FileQueue pendingFiles);
    // Ends the speed monitor at once (it is woken, not waited out) and joins it.
    ~GameDownloader();
    GameDownloader(const GameDownloader&) = delete;
    GameDownloader& operator=(const GameDownloader&) = delete;

    void SetCallbacks(ProgressCallback progress, SpeedCallback speed, void* userData);
    void SetTotalBytes(uint64_t total) { totalBytes.store(total); }
    // Told of every folder made and every file placed under a name that was free (not owned;
    // null for none).
    void SetJournal(platform::MadeEntryJournal* madeEntries) { journal = madeEntries; }

    // True when every pending file was downloaded. Sets retryCounter to 0 whenever a file
    // finishes.
    bool Run(int32_t& retryCounter);

    // The HTTP layer's progress hook, with a GameDownloader as its context. Non-zero aborts the
    // transfer.
    static int OnTransferProgress(void* context, int64_t dlTotal, int64_t dlNow, int64_t ulTotal,
                                  int64_t ulNow);

    uint64_t TotalBytes() const { return totalBytes.load(); }
    uint64_t CompletedBytes() const { return completedBytes.load(); }
    const std::string& FailedUrl() const { return failedUrl; }
    const FileQueue& PendingFiles() const { return pendingFiles; }

    // Seconds left at this speed; -1 while nothing arrives, 0 once more than the total arrived.
    static int64_t SecondsLeft(uint64_t total, uint64_t current, uint64_t delta);
    // Bytes counted since the previous sample. The count falls back when a file turns out
    // larger than its listed size (it is counted at the listed size once finished); that
    // period counts as nothing received rather than as a wrapped-around figure.
    static uint64_t BytesSince(uint64_t previous, uint64_t current);

  private:
    // The file in transfer, as the HTTP layer's body writer sees it.
    struct FileTransfer {
        const FileEntry* entry;
        platform::TreeFileWriter writer;
        bool tooLong;
        // Once tooLong: the bytes the body had brought, at the least (it was cut off there).
        uint64_t received;
    };
    static size_t WriteBody(char* data, size_t size, size_t count, void* context);

    void SpeedMonitor();
    void Report(int32_t status, uint64_t downloaded, uint64_t total);
    // Sets stopped and wakes the monitor from its sleep.
    void Stop();

    int32_t gameId;
    StopTest isActive;
    std::string baseUrl;
    std::string failedUrl;
    FileQueue pendingFiles;
    ProgressCallback progressCallback = nullptr;
    SpeedCallback speedCallback = nullptr;
    void* userData = nullptr;
    std::atomic<uint64_t> totalBytes{0};
    std::atomic<uint64_t> completedBytes{0};
    std::atomic<uint64_t> currentBytes{0};
    std::atomic<bool> stopped{true};
    platform::MadeEntryJournal* journal = nullptr;
    std::thread monitorThread;

    // The monitor sleeps on this so that stopping wakes it instead of waiting out its second.
    std::mutex monitorMutex;
    std::condition_variable monitorWake;
};
