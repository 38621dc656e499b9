#pragma once
// The values through which the download engine talks about a download: kind of job, status
// codes, the progress record and the two callback types.
#include <cstdint>

enum class EDownloadType : int32_t {
    Download = 0,
    Update = 1,
};

// The same codes serve as report statuses and as task attempt results.
enum EDownloadStatus : int32_t {
    Downloading = 1,
    Finished = 2,
    Failed = 3,
    Stopped = 4,
    Preparing = 5,
    NothingToDownload = 6,
    AlreadyRunning = 7,
    HandlerFailed = 8,
    Installing = 9,
};

struct GameDownloadProgressInfo {
    int32_t gameId = 0;
    int32_t status = 0;
    uint64_t downloadedBytes = 0;
    uint64_t totalBytes = 0;
    double progress = 0.0;         // 0..1 while Downloading; 100.0 when Installing/Finished
    double prepareProgress = 0.0;  // 0..1 while Preparing
};

using ProgressCallback = void (*)(void* userData, const GameDownloadProgressInfo& info);
// speedKb: KB per second; secondsLeft: -1 when unknown.
using SpeedCallback = void (*)(void* userData, int32_t gameId, uint64_t speedKb,
                               int64_t secondsLeft);
