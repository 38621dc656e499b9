#pragma once
// What the end-to-end download tests run against: the real content server, a real UDP collector
// on a loopback address of the test's own, the debug log written to a file the test reads, and
// a recorder for the status reports and speed samples a task sends.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "download/download_manager.h"
#include "tests/support_server/datagram_receiver.h"
#include "tests/support_server/test_server.h"

namespace download_test {

// Collects every report and speed sample of one task; safe from any thread.
class ReportRecorder {
  public:
    static void OnProgress(void* self, const GameDownloadProgressInfo& info);
    static void OnSpeed(void* self, int32_t gameId, uint64_t speedKb, int64_t secondsLeft);

    // Runs on the reporting thread for each report, after it was recorded.
    void SetHook(std::function<void(const GameDownloadProgressInfo&)> hook);

    std::vector<GameDownloadProgressInfo> Reports() const;
    std::vector<int32_t> Statuses() const;  // in order, repeats of one status folded into one
    std::vector<std::pair<uint64_t, int64_t>> SpeedSamples() const;
    // Waits until a report with this status arrived; false on timeout.
    bool WaitForStatus(int32_t status,
                       std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;
    // Waits for Finished, Failed, Stopped, NothingToDownload or HandlerFailed.
    int32_t WaitForEnd(std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;
    size_t Count(int32_t status) const;
    // Waits until a Downloading report shows bytes of a file arriving; false on timeout.
    bool WaitForBytesFlowing(std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;
    // Waits until a Downloading report shows more than bytes downloaded in all: with the earlier
    // files' sizes, the moment the next file's body is arriving.
    bool WaitForBytesBeyond(uint64_t bytes,
                            std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;

  private:
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::vector<GameDownloadProgressInfo> reports;
    std::vector<std::pair<uint64_t, int64_t>> speeds;
    std::function<void(const GameDownloadProgressInfo&)> hook;
};

// A UDP collector on 127.x.y.z:39600 for this process; inflates each datagram.
class Collector {
  public:
    Collector();
    ~Collector();
    const std::string& Host() const { return host; }
    // The JSON texts received so far, waiting until at least count arrived (or the timeout).
    std::vector<std::string> WaitForRecords(
        size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

  private:
    void Receive();
    std::string host;
    kelvane_test::DatagramReceiver socket;
    std::atomic<bool> running{true};
    std::thread receiver;
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::vector<std::string> records;
};

// Switches the process's debug log on into a file of a temp folder for the fixture's lifetime.
class LogCapture {
  public:
    LogCapture();
    ~LogCapture();
    // The messages logged at level Error, in order.
    std::vector<std::string> ErrorMessages() const;

  private:
    std::string folder;
    std::string logFile;
};

// Every piece an end-to-end test needs, made in the order the settings require.
class DownloadWorld {
  public:
    explicit DownloadWorld(kelvane_test::ServerOptions options = {});
    ~DownloadWorld();

    kelvane_test::ContentServer& Server() const { return *server; }
    Collector& Events() { return *collector; }
    LogCapture& Log() { return *log; }
    CTarnicGameDownloadManager& Manager() { return *manager; }
    // A fresh install folder whose name holds a blank and Chinese characters.
    std::string NewInstallFolder();
    // The server's request log holding every request sent before this call. The server writes a
    // line only after its answer has gone out, so a client can hear the answer before the line
    // exists; a probe request sent now is logged after all of them have been received, and
    // waiting for it and for every earlier arrival closes that gap.
    std::vector<kelvane_test::LogEntry> SettledLog() const;
    // Settled request-log entries whose content path (behind the signature) starts with prefix.
    std::vector<kelvane_test::LogEntry> RequestsFor(const std::string& prefix) const;
    // A recorder that lives as long as the world, so that no task outlives the one it reports to.
    ReportRecorder& NewRecorder();
    bool Start(int32_t gameId, const std::string& folder, ReportRecorder& recorder);
    // Waits until the game's task has left the task table (it does so after its last report).
    bool WaitUntilIdle(int32_t gameId);

  private:
    std::vector<std::unique_ptr<ReportRecorder>> recorders;
    std::unique_ptr<kelvane_test::ContentServer> server;
    std::unique_ptr<Collector> collector;
    std::unique_ptr<LogCapture> log;
    std::unique_ptr<CTarnicGameDownloadManager> manager;
    std::string scratch;
    int folders = 0;
    mutable std::atomic<int> probes{0};
};

// The content path of a logged request (what follows /<timestamp>/<md5>), or the path itself
// for unsigned requests.
std::string ContentPathOf(const std::string& requestPath);

// How many settled requests of the world's server asked for contentPath.
size_t CountRequests(const DownloadWorld& world, const std::string& contentPath);

// A filesystem path from UTF-8 text, read the same on every system (a narrow path on Windows
// would be read in the ANSI code page, which mangles the Chinese folder names).
std::filesystem::path PathOf(const std::string& utf8);

std::string ReadWholeFile(const std::string& path);
bool FileExists(const std::string& path);

}  // namespace download_test
