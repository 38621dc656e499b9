// kelvane-fetch: downloads one game into a folder through the download manager, headless.
// Prints each status report and speed sample as one line; Ctrl-C stops the download.
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "download/download_manager.h"
#include "network/network_service.h"
#include "platform/file_io.h"
#include "platform/signal_wake.h"
#include "platform/system.h"
#include "platform/text.h"
#include "support/debug_log.h"
#include "support/tn_singleton.h"

namespace {

const char kUsage[] =
    "usage: kelvane-fetch <game id> <install folder>\n"
    "Downloads the game's files from the content server (KELVANE_CONTENT_URL, signed with\n"
    "KELVANE_SIGNING_KEY) into the folder and runs its install step. One line per status report\n"
    "and per speed sample on stdout; why a download failed on stderr. Ctrl-C stops the\n"
    "download. Exit status 0 only when the game finished or nothing had to be fetched.\n";

std::atomic<bool> g_interrupted{false};
std::mutex g_outputMutex;
// The last status that ends this program's wait (0 while the download goes on).
std::atomic<int32_t> g_endStatus{0};
// Raised by the end of the download and by Ctrl-C, which the main thread waits for. Never
// destroyed: a signal may still come while the program is on its way out.
platform::SignalWake& g_wake = *new platform::SignalWake;

const char* StatusName(int32_t status) {
    switch (status) {
        case Downloading:
            return "Downloading";
        case Finished:
            return "Finished";
        case Failed:
            return "Failed";
        case Stopped:
            return "Stopped";
        case Preparing:
            return "Preparing";
        case NothingToDownload:
            return "NothingToDownload";
        case AlreadyRunning:
            return "AlreadyRunning";
        case HandlerFailed:
            return "HandlerFailed";
        case Installing:
            return "Installing";
    }
    return "Unknown";
}

bool EndsTheWait(int32_t status) {
    return status == Finished || status == Failed || status == Stopped ||
           status == NothingToDownload || status == AlreadyRunning || status == HandlerFailed;
}

// Formats the whole line first and hands it to the stream in one piece: the Windows build's
// printf otherwise passes a stream that is not buffered (a console, NUL) one byte per write.
#ifdef __GNUC__
__attribute__((format(printf, 1, 2)))
#endif
void PrintLine(const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (length <= 0) return;
    std::fwrite(line, 1, std::min<size_t>(static_cast<size_t>(length), sizeof line - 1), stdout);
}

// The engine reports every progress tick of a transfer, most of them with nothing new while a
// request connects or waits; a line that repeats the last one tells a reader nothing.
void PrintStatusLine(const GameDownloadProgressInfo& info) {
    char line[256];
    std::snprintf(
        line, sizeof line,
        "status %s game=%d downloaded=%llu total=%llu progress=%.4f prepare=%.4f\n",
        StatusName(info.status), info.gameId, static_cast<unsigned long long>(info.downloadedBytes),
        static_cast<unsigned long long>(info.totalBytes), info.progress, info.prepareProgress);
    static std::string lastLine;
    if (lastLine == line) return;
    lastLine = line;
    PrintLine("%s", line);
    // A script watching the output sees each change of status at once and the progress and
    // preparation ticks with the next change or speed sample; flushing every tick would cost a
    // write per received block or per listed file.
    static int32_t lastStatus = 0;
    if (info.status != lastStatus) std::fflush(stdout);
    lastStatus = info.status;
}

bool SameValues(const GameDownloadProgressInfo& a, const GameDownloadProgressInfo& b) {
    return a.gameId == b.gameId && a.status == b.status && a.downloadedBytes == b.downloadedBytes &&
           a.totalBytes == b.totalBytes && a.progress == b.progress &&
           a.prepareProgress == b.prepareProgress;
}

void OnProgress(void*, const GameDownloadProgressInfo& info) {
    {
        std::lock_guard<std::mutex> lock(g_outputMutex);
        // A tick with exactly the last values is dropped before it is formatted, which would
        // cost two floating-point conversions, most ticks of a small file.
        static std::optional<GameDownloadProgressInfo> last;
        if (!last || !SameValues(*last, info)) PrintStatusLine(info);
        last = info;
    }
    if (EndsTheWait(info.status)) {
        g_endStatus.store(info.status);
        g_wake.Raise();
    }
}

void OnSpeed(void*, int32_t gameId, uint64_t speedKb, int64_t secondsLeft) {
    std::lock_guard<std::mutex> lock(g_outputMutex);
    PrintLine("speed game=%d kb_per_s=%llu seconds_left=%lld\n", gameId,
              static_cast<unsigned long long>(speedKb), static_cast<long long>(secondsLeft));
    std::fflush(stdout);
}

// The engine's latest failure message: what ended a failed download, in the words its debug log
// would hold, which without the log switched on go nowhere else.
std::mutex g_failureMutex;
std::string g_lastFailure;

void OnEngineError(const std::string& message) {
    std::lock_guard<std::mutex> lock(g_failureMutex);
    g_lastFailure = message;
}

void OnInterrupt(int) {
    g_interrupted.store(true);
    g_wake.Raise();
}

bool ParseGameId(const char* text, int32_t& gameId) {
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < INT32_MIN || value > INT32_MAX) {
        return false;
    }
    gameId = static_cast<int32_t>(value);
    return true;
}

// Wakes at once when the download ends or Ctrl-C comes, and not otherwise: a timed look every
// few milliseconds would cost a wake-up per look for the whole download, under Wine two requests
// to its server each time.
bool WaitForEndOrInterrupt() {
    g_wake.Wait();
    return g_endStatus.load() != 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args = platform::ProgramArguments(argc, argv);
    if (args.size() == 2 && (args[1] == "--help" || args[1] == "-h")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    int32_t gameId = 0;
    if (args.size() != 3 || !ParseGameId(args[1].c_str(), gameId) || args[2].empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    // The install step writes this folder into places that outlive the run (MIR M's registry
    // keys), where a folder relative to wherever this ran from means nothing.
    const std::string absoluteFolder = platform::AbsolutePath(args[2]);
    if (absoluteFolder.empty()) {
        std::fputs("kelvane-fetch: cannot read the working folder to complete the path\n", stderr);
        return 2;
    }
    const std::u16string folder = platform::Utf8ToUtf16(absoluteFolder);

    SetErrorListener(&OnEngineError);

    // Buffered whatever standard output is (a terminal, a console, NUL, a file): the lines
    // leave at the flushes above, each change of status and speed sample, in few writes.
    static char outputBuffer[1 << 16];
    std::setvbuf(stdout, outputBuffer, _IOFBF, sizeof outputBuffer);

    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);

    auto* manager = CTNSingleton<CTarnicGameDownloadManager>::Instance();
    const bool started =
        manager->StartDownload(gameId, folder.c_str(), &OnProgress, &OnSpeed, nullptr);
    if (started) {
        bool stopRequested = false;
        while (!WaitForEndOrInterrupt()) {
            if (g_interrupted.load() && !stopRequested) {
                manager->StopDownload(gameId);
                stopRequested = true;
            }
        }
        // A task that gave up waits for a Retry nobody will give; let it end.
        if (g_endStatus.load() == Failed) manager->StopDownload(gameId);
    }
    // A Start that returns false has already reported AlreadyRunning, or could not queue its
    // task and reports nothing: either way there is nothing to wait for.
    const int32_t endStatus = g_endStatus.load();

    // Same order as the window: running tasks end with the service, then the manager goes.
    CTNSingleton<CTarnicNetworkService>::Instance()->Shutdown();
    CTNSingleton<CTarnicNetworkService>::Instance(true);
    CTNSingleton<CTarnicGameDownloadManager>::Instance(true);
    std::fflush(stdout);
    SetErrorListener(nullptr);

    if (endStatus == Failed || endStatus == HandlerFailed) {
        std::lock_guard<std::mutex> lock(g_failureMutex);
        if (!g_lastFailure.empty()) {
            std::fprintf(stderr, "kelvane-fetch: %s\n", g_lastFailure.c_str());
            std::fflush(stderr);
        }
    }
    if (endStatus == Finished || endStatus == NothingToDownload) return 0;
    if (endStatus == Stopped && g_interrupted.load()) return 130;
    return 1;
}
