/*
 * Builds the surroundings of a download test and records what comes out of it. DownloadWorld
 * brings up the content server, the UDP collector and the log file first and the manager last,
 * because a task may use all of them, and takes the manager down first. Start gives the manager
 * two static callbacks with a recorder as their self pointer; reports arrive on the task's thread,
 * are stored under the recorder's mutex and wake the waiting test. What the server saw is read
 * through SettledLog, which first makes sure that the log has caught up.
 */
#include "tests/download/download_fixture.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "download/download_test_seam.h"
#include "network/network_service.h"
#include "platform/system.h"
#include "platform/text.h"
#include "support/debug_log.h"
#include "telemetry/datagram_codec.h"

namespace fs = std::filesystem;

namespace download_test {

// The report is stored before the hook runs, so a test released by the hook already finds it in
// Reports(). The hook is copied and called without the lock: it may block for long or read this
// recorder, which would deadlock if the mutex were still held.
void ReportRecorder::OnProgress(void* self, const GameDownloadProgressInfo& info) {
    auto* recorder = static_cast<ReportRecorder*>(self);
    std::function<void(const GameDownloadProgressInfo&)> hook;
    {
        std::lock_guard<std::mutex> lock(recorder->mutex);
        recorder->reports.push_back(info);
        hook = recorder->hook;
    }
    recorder->changed.notify_all();
    if (hook) hook(info);
}

void ReportRecorder::OnSpeed(void* self, int32_t, uint64_t speedKb, int64_t secondsLeft) {
    auto* recorder = static_cast<ReportRecorder*>(self);
    std::lock_guard<std::mutex> lock(recorder->mutex);
    // Nobody is woken here, since the waits look at reports only.
    recorder->speeds.emplace_back(speedKb, secondsLeft);
}

// Set it before Start, or the first reports may pass without it.
void ReportRecorder::SetHook(std::function<void(const GameDownloadProgressInfo&)> h) {
    std::lock_guard<std::mutex> lock(mutex);
    hook = std::move(h);
}

std::vector<GameDownloadProgressInfo> ReportRecorder::Reports() const {
    std::lock_guard<std::mutex> lock(mutex);
    return reports;
}

// Drops repeats next to each other only: Preparing, Preparing, Downloading gives two entries, but
// Failed, Downloading, Failed keeps all three.
std::vector<int32_t> ReportRecorder::Statuses() const {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<int32_t> statuses;
    for (const auto& r : reports) {
        if (statuses.empty() || statuses.back() != r.status) statuses.push_back(r.status);
    }
    return statuses;
}

std::vector<std::pair<uint64_t, int64_t>> ReportRecorder::SpeedSamples() const {
    std::lock_guard<std::mutex> lock(mutex);
    return speeds;
}

size_t ReportRecorder::Count(int32_t status) const {
    std::lock_guard<std::mutex> lock(mutex);
    size_t n = 0;
    for (const auto& r : reports) n += r.status == status ? 1 : 0;
    return n;
}

// Looks through all reports so far, so a status that has already passed counts too. False means
// the time ran out.
bool ReportRecorder::WaitForStatus(int32_t status, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, timeout, [&] {
        for (const auto& r : reports) {
            if (r.status == status) return true;
        }
        return false;
    });
}

bool ReportRecorder::WaitForBytesFlowing(std::chrono::milliseconds timeout) const {
    return WaitForBytesBeyond(0, timeout);
}

bool ReportRecorder::WaitForBytesBeyond(uint64_t bytes, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, timeout, [&] {
        for (const auto& r : reports) {
            if (r.status == Downloading && r.downloadedBytes > bytes) return true;
        }
        return false;
    });
}

// Returns the first end status in the history, or 0 if none came in time. After a Failed that was
// retried it therefore keeps returning Failed. A timeout of zero makes it a plain query.
int32_t ReportRecorder::WaitForEnd(std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex);
    int32_t end = 0;
    changed.wait_for(lock, timeout, [&] {
        for (const auto& r : reports) {
            if (r.status == Finished || r.status == Failed || r.status == Stopped ||
                r.status == NothingToDownload || r.status == HandlerFailed) {
                end = r.status;
                return true;
            }
        }
        return false;
    });
    return end;
}

Collector::Collector() {
    // Tests of several processes run side by side, each on a loopback address of its own.
    const unsigned pid = platform::CurrentProcessId();
    std::string error;
    for (unsigned attempt = 0; attempt < 64 && host.empty(); ++attempt) {
        const unsigned n = pid + attempt * 7919;
        const std::string candidate =
            "127.5." + std::to_string((n >> 8) % 250 + 1) + "." + std::to_string(n % 250 + 1);
        switch (socket.Bind(candidate, 39600, error)) {
            case kelvane_test::DatagramReceiver::Bound::Yes:
                host = candidate;
                break;
            case kelvane_test::DatagramReceiver::Bound::AddressBusy:
                break;
            case kelvane_test::DatagramReceiver::Bound::Failed:
                throw std::runtime_error("no collector socket: " + error);
        }
    }
    if (host.empty()) throw std::runtime_error("no loopback address free for the collector");
    // Started last, when the socket is bound and nothing after it can throw.
    receiver = std::thread(&Collector::Receive, this);
}

Collector::~Collector() {
    running.store(false);
    receiver.join();
}

// Errors and datagrams that cannot be inflated are stored as text among the records, so a test
// sees the reason instead of just a missing event. A socket error ends the thread.
void Collector::Receive() {
    std::string datagram, error;
    while (running.load()) {
        // The wait bounds how long the destructor waits for this thread.
        const auto got = socket.Receive(datagram, 50, &error);
        if (got == kelvane_test::DatagramReceiver::Result::Timeout) continue;
        std::string text, reason;
        if (got == kelvane_test::DatagramReceiver::Result::Error) {
            text = "collector socket failed: " + error;
        } else if (!tn_reporter::InflateDatagram(datagram, text, reason)) {
            text = "not a zlib datagram: " + reason;
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            records.push_back(text);
        }
        changed.notify_all();
        if (got == kelvane_test::DatagramReceiver::Result::Error) return;
    }
}

// On timeout it returns what has arrived, which may be fewer records than asked for.
std::vector<std::string> Collector::WaitForRecords(size_t count,
                                                   std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait_for(lock, timeout, [&] { return records.size() >= count; });
    return records;
}

LogCapture::LogCapture() {
    folder = kelvane_test::MakeTempDir("kelvane-download-log");
    // No machine-wide marker in this root; the module's own switch file turns the file log on.
    CDebugLog::SetMarkerRootForTesting(folder + "/root");
    const std::string module = folder + "/downloadtest.exe";
    // The switch file has to exist before Initialize, which decides about the file log.
    std::ofstream(PathOf(folder + "/downloadtest.switch")) << "";
    DebugLog().Initialize(module);
    logFile = DebugLog().LogPath();
}

LogCapture::~LogCapture() {
    // Closes the log before its folder is removed; Windows does not normally delete a file that is
    // open.
    DebugLog().Shutdown();
    CDebugLog::SetMarkerRootForTesting("");
    std::error_code ec;
    fs::remove_all(PathOf(folder), ec);
}

// Reads the file anew on each call, so it can be polled while a task runs. A message is what
// follows the first " ERROR " in its line.
std::vector<std::string> LogCapture::ErrorMessages() const {
    std::vector<std::string> messages;
    std::istringstream lines(ReadWholeFile(logFile));
    const std::string tag = " ERROR ";
    for (std::string line; std::getline(lines, line);) {
        const auto at = line.find(tag);
        if (at != std::string::npos) messages.push_back(line.substr(at + tag.size()));
    }
    return messages;
}

// The server's settings and the collector's address are exported before the manager exists, so its
// tasks find them.
DownloadWorld::DownloadWorld(kelvane_test::ServerOptions options) {
    server = std::make_unique<kelvane_test::ContentServer>(std::move(options));
    server->ExportSettings();
    collector = std::make_unique<Collector>();
    kelvane_test::SetEnvironment("KELVANE_COLLECTOR_HOST", collector->Host());
    log = std::make_unique<LogCapture>();
    download_test_seam::SetRetryWaitStep(10);
    scratch = kelvane_test::MakeTempDir("kelvane-download-e2e");
    manager = std::make_unique<CTarnicGameDownloadManager>();
}

DownloadWorld::~DownloadWorld() {
    manager.reset();  // stops and waits for every task of this test
    download_test_seam::SetRetryWaitStep(0);
    log.reset();
    collector.reset();
    server.reset();
    std::error_code ec;
    fs::remove_all(PathOf(scratch), ec);
}

// Makes up a name only and creates nothing. The space and the non-ASCII letters put every install
// through the path conversion.
std::string DownloadWorld::NewInstallFolder() {
    return scratch + "/游戏 folder " + std::to_string(++folders);
}

// Entries can reach the log later than their requests arrived. A clock request with a user agent
// of its own marks the present, and the log is complete once it holds as many entries up to the
// probe's number as that number says: with the probe at 9 and 8 still absent, 8 are counted and
// the loop goes on. Each call adds one clock request to the log.
std::vector<kelvane_test::LogEntry> DownloadWorld::SettledLog() const {
    const std::string probe = "kelvane-log-probe/" + std::to_string(++probes);
    std::string errorText;
    CTNSingleton<CTarnicNetworkService>::Instance()->FetchText(server->TimeUrl(),
                                                               {"User-Agent: " + probe}, errorText);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        std::vector<kelvane_test::LogEntry> entries = server->Log();
        uint64_t probeSeq = 0;
        for (const auto& entry : entries) {
            if (entry.userAgent == probe) probeSeq = entry.seq;
        }
        // Arrivals are numbered from 1 without gaps.
        uint64_t logged = 0;
        for (const auto& entry : entries) logged += entry.seq <= probeSeq ? 1 : 0;
        // A probe not logged yet leaves both numbers at 0, which must not pass as complete. After
        // 20 s the log is returned as it is.
        if ((probeSeq != 0 && logged == probeSeq) || std::chrono::steady_clock::now() > deadline) {
            return entries;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::vector<kelvane_test::LogEntry> DownloadWorld::RequestsFor(const std::string& prefix) const {
    std::vector<kelvane_test::LogEntry> matching;
    for (const auto& entry : SettledLog()) {
        if (ContentPathOf(entry.path).rfind(prefix, 0) == 0) matching.push_back(entry);
    }
    return matching;
}

ReportRecorder& DownloadWorld::NewRecorder() {
    // Held by pointer, so references given out earlier stay valid when the vector grows.
    recorders.push_back(std::make_unique<ReportRecorder>());
    return *recorders.back();
}

bool DownloadWorld::Start(int32_t gameId, const std::string& folder, ReportRecorder& recorder) {
    const std::u16string dir = platform::Utf8ToUtf16(folder);
    return manager->StartDownload(gameId, dir.c_str(), &ReportRecorder::OnProgress,
                                  &ReportRecorder::OnSpeed, &recorder);
}

// False if the task is still in the manager's table after 10 s.
bool DownloadWorld::WaitUntilIdle(int32_t gameId) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (manager->IsTaskActive(gameId)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

std::string ContentPathOf(const std::string& requestPath) {
    // "/" + 12 digits + "/" + 32 hex digits, then the content path.
    if (requestPath.size() > 47 && requestPath[13] == '/' && requestPath[46] == '/') {
        return requestPath.substr(46);
    }
    return requestPath;
}

size_t CountRequests(const DownloadWorld& world, const std::string& contentPath) {
    size_t n = 0;
    // Compares the whole path in its escaped form, so a space must be given as %20.
    for (const auto& entry : world.SettledLog()) n += ContentPathOf(entry.path) == contentPath;
    return n;
}

fs::path PathOf(const std::string& utf8) {
    // A path made directly from the string would be read in the local code page on Windows and
    // spoil the Chinese names.
    return fs::u8path(utf8);
}

std::string ReadWholeFile(const std::string& path) {
    return kelvane_test::ReadWholeFile(PathOf(path));
}

bool FileExists(const std::string& path) {
    std::error_code ec;
    // With the error code a failed check counts as "not there" instead of throwing.
    return fs::exists(PathOf(path), ec);
}

}  // namespace download_test
