// Whole downloads through the manager against the real content server, with the events read by
// a real UDP collector and the failure messages read from the debug log.
#include <gtest/gtest.h>
#include <json/json.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <set>
#include <sstream>

#include "download/download_test_seam.h"
#include "download/remote_manifest.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "tests/download/download_fixture.h"

using download_test::CountRequests;
using download_test::DownloadWorld;
using download_test::ReportRecorder;
using kelvane_test::ServerOptions;

namespace {

// Ids passed to StartDownload. Steam installs from two content ids at once, 24197 and 332904061,
// while kGoose is served from the single id 28238, so the simpler cases use kGoose.
constexpr int32_t kSteam = 24197;
constexpr int32_t kGoose = 28238;
constexpr int32_t kMirM = 28942;

// Content that depends only on size and seed, so an expectation can build it again instead of
// keeping a copy. Seed 1 starts with 17 >> 3 = 2 and 148 >> 3 = 18, seed 2 with 4 and 20, so files
// of equal size still differ in their bytes and crc.
std::string Bytes(size_t size, int seed) {
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 131 + seed * 17) >> 3);
    return data;
}

// Content paths of the requests for files (not version files, not lists, not the clock).
std::vector<std::string> FileRequests(const DownloadWorld& world, const std::string& prefix) {
    std::vector<std::string> paths;
    for (const auto& entry : world.RequestsFor(prefix)) {
        const std::string path = download_test::ContentPathOf(entry.path);
        if (path.size() < 5 || path.compare(path.size() - 5, 5, ".json") != 0) {
            paths.push_back(path);
        }
    }
    return paths;
}

// The parser's verdict and its error text are dropped, so a caller has to check the type of the
// result before using it.
Json::Value ParseJson(const std::string& text) {
    Json::Value root;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::istringstream in(text);
    Json::parseFromStream(builder, in, &root, &errors);
    return root;
}

// The one record of the given event among the collector's records.
Json::Value FindEvent(const std::vector<std::string>& records, const std::string& eventId) {
    for (const std::string& text : records) {
        Json::Value root = ParseJson(text);
        if (root.isObject() && root["download_event_id"].asString() == eventId) return root;
    }
    return Json::Value();
}

// Outside Preparing and Downloading the counters are reset and only progress carries meaning.
// Installing and Finished report 100.0 there, although Downloading reports a fraction from 0 to 1.
void ExpectAllZeroBut(const GameDownloadProgressInfo& r, double progress) {
    EXPECT_EQ(r.downloadedBytes, 0u);
    EXPECT_EQ(r.totalBytes, 0u);
    EXPECT_EQ(r.progress, progress);
    EXPECT_EQ(r.prepareProgress, 0.0);
}

// Blocks the task's thread inside one report until the test lets it go on.
class ReportGate {
  public:
    void Wait() {
        reached.set_value();
        release.get_future().wait();
    }
    void WaitUntilReached() { reached.get_future().wait(); }
    void Release() { release.set_value(); }

  private:
    std::promise<void> reached;
    std::promise<void> release;
};

// The parameter chooses the transport: true serves the content over https, false over http.
class SteamDownloadTest : public ::testing::TestWithParam<bool> {};

TEST_P(SteamDownloadTest, BothContentIdsLandInOneJobWithSignedRequestsAndEvents) {
    ServerOptions options;
    options.https = GetParam();
    DownloadWorld world(options);
    // The four names cover a plain file, a subfolder with a space, non-ASCII letters with a bare
    // percent sign, and a "#", which would otherwise cut the URL short.
    const std::map<std::string, std::string> client = {{"SteamSetup.exe", Bytes(5000, 1)},
                                                       {"bin/steam client.dll", Bytes(70000, 2)}};
    const std::map<std::string, std::string> bootstrap = {{"package/中文 名%.txt", "宽字"},
                                                          {"package/b#1.bin", Bytes(3000, 3)}};
    world.Server().Publish("24197", "1.0", client);
    world.Server().Publish("332904061", "2.0", bootstrap);
    const std::string folder = world.NewInstallFolder();

    ReportRecorder& recorder = world.NewRecorder();
    ASSERT_TRUE(world.Start(kSteam, folder, recorder));
    ASSERT_EQ(recorder.WaitForEnd(), Finished);

    for (const auto& [path, bytes] : client) {
        EXPECT_TRUE(download_test::ReadWholeFile(folder + "/" + path) == bytes) << path;
    }
    for (const auto& [path, bytes] : bootstrap) {
        EXPECT_TRUE(download_test::ReadWholeFile(folder + "/" + path) == bytes) << path;
    }

    // Statuses() folds repeated reports of one status, so this checks the order of the phases and
    // not the number of reports.
    EXPECT_EQ(recorder.Statuses(),
              (std::vector<int32_t>{Preparing, Downloading, Installing, Finished}));
    // 5000 + 70000 + 6 + 3000 = 78006 bytes; the two characters take three bytes each in UTF-8.
    // The events below give it in whole KB, rounded down: 78006 / 1024 = 76.
    const uint64_t total = 5000 + 70000 + std::string("宽字").size() + 3000;
    const auto reports = recorder.Reports();
    std::vector<double> prepare;
    uint64_t lastDownloaded = 0;
    for (const auto& r : reports) {
        EXPECT_EQ(r.gameId, kSteam);
        if (r.status == Preparing) prepare.push_back(r.prepareProgress);
        if (r.status == Downloading) {
            EXPECT_EQ(r.totalBytes, total);
            EXPECT_GE(r.downloadedBytes, lastDownloaded);
            EXPECT_NEAR(r.progress, static_cast<double>(r.downloadedBytes) / total, 1e-12);
            lastDownloaded = r.downloadedBytes;
        }
        if (r.status == Installing || r.status == Finished) ExpectAllZeroBut(r, 100.0);
    }
    EXPECT_EQ(lastDownloaded, total);
    // One report before the first entry and one after each of the four entries of both lists
    // together, so the fraction moves by a quarter.
    EXPECT_EQ(prepare, (std::vector<double>{0.0, 0.25, 0.5, 0.75, 1.0}));
    const auto speeds = recorder.SpeedSamples();
    ASSERT_GE(speeds.size(), 2u);
    // The samples open and close with speed 0 and -1 seconds left, so a display does not keep the
    // last measured speed after the transfer.
    EXPECT_EQ(speeds.front(), (std::pair<uint64_t, int64_t>{0, -1}));
    EXPECT_EQ(speeds.back(), (std::pair<uint64_t, int64_t>{0, -1}));

    // What the server saw: the layout in order, every content request signed and carrying the
    // two header lines; only the clock is asked without them.
    std::vector<std::string> contentPaths;
    for (const auto& entry : world.SettledLog()) {
        const std::string path = download_test::ContentPathOf(entry.path);
        // The probes that SettledLog sends also ask for the clock, so these entries are not
        // counted and their number is left open.
        if (path == "/api/time") {
            EXPECT_EQ(entry.referer, "");
            continue;
        }
        contentPaths.push_back(path);
        EXPECT_EQ(entry.status, 200) << entry.path;
        EXPECT_EQ(entry.auth, "") << entry.path;
        EXPECT_EQ(entry.referer, "www.kelvane.test");
        EXPECT_EQ(entry.userAgent, "tarnic.exe/6.0 tarnicproxy.exe/1.0");
        // ContentPathOf strips the signature prefix and returns an unsigned path unchanged, so a
        // difference between the two proves that the prefix was there.
        EXPECT_NE(entry.path, path) << "unsigned content request";
    }
    // Two version files, two lists and four files. The first four have a fixed order; the files
    // after them are compared as a set, so their order is left open.
    ASSERT_EQ(contentPaths.size(), 8u);
    EXPECT_EQ(std::vector<std::string>(contentPaths.begin(), contentPaths.begin() + 4),
              (std::vector<std::string>{"/version/24197.txt", "/version/332904061.txt",
                                        "/24197/1.0.json", "/332904061/2.0.json"}));
    // Spaces, bytes above 0x7F and "#" are escaped; "%" goes as it is.
    const std::set<std::string> files(contentPaths.begin() + 4, contentPaths.end());
    EXPECT_EQ(files, (std::set<std::string>{
                         "/24197/1.0/SteamSetup.exe", "/24197/1.0/bin/steam%20client.dll",
                         "/332904061/2.0/package/%E4%B8%AD%E6%96%87%20%E5%90%8D%.txt",
                         "/332904061/2.0/package/b%231.bin"}));

    // The events travel by UDP on their own way and may arrive after the Finished report, so the
    // test waits for both and finds them by event id instead of position.
    const auto records = world.Events().WaitForRecords(2);
    const Json::Value begin = FindEvent(records, "download_begin");
    const Json::Value end = FindEvent(records, "download_end");
    ASSERT_TRUE(begin.isObject()) << records.size();
    ASSERT_TRUE(end.isObject()) << records.size();
    EXPECT_EQ(begin["game_id"].asInt(), kSteam);
    EXPECT_EQ(begin["download_type"].asString(), "download");
    EXPECT_EQ(end["game_id"].asInt(), kSteam);
    EXPECT_EQ(end["is_download_complete"].asInt(), 1);
    EXPECT_EQ(end["total_file_size_kb"].asUInt64(), total / 1024);
    EXPECT_EQ(end["downloaded_file_size_kb"].asUInt64(), total / 1024);
    EXPECT_EQ(end["download_failed_url"].asString(), "");
    // Both events carry the same start time, which ties the end record to its begin record.
    EXPECT_EQ(end["download_time_begin"].asUInt(), begin["download_time_begin"].asUInt());

    // A second install over the complete folder fetches no file at all.
    ASSERT_TRUE(world.WaitUntilIdle(kSteam));
    const size_t requestsBefore = world.SettledLog().size();
    ReportRecorder& again = world.NewRecorder();
    ASSERT_TRUE(world.Start(kSteam, folder, again));
    ASSERT_EQ(again.WaitForEnd(), NothingToDownload);
    EXPECT_EQ(again.Statuses(), (std::vector<int32_t>{Preparing, NothingToDownload}));
    ExpectAllZeroBut(again.Reports().back(), 0.0);
    ASSERT_TRUE(world.WaitUntilIdle(kSteam));
    const auto log = world.SettledLog();
    // The second run still has to read two version files and two lists to learn that nothing
    // changed, so at least four new entries must follow. Without this check the loop below could
    // pass on an empty range.
    ASSERT_GE(log.size(), requestsBefore + 4);
    for (size_t i = requestsBefore; i < log.size(); ++i) {
        const std::string path = download_test::ContentPathOf(log[i].path);
        EXPECT_TRUE(path == "/api/time" || path.rfind("/version/", 0) == 0 ||
                    path.find(".json") != std::string::npos)
            << "fetched again: " << path;
    }
}

// The generator yields false and then true; the names make the two runs show up as Http and Https
// in the test output.
INSTANTIATE_TEST_SUITE_P(HttpAndHttps, SteamDownloadTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Https" : "Http"; });

// Installs once, then changes the folder and the list so that each file stands for one case of the
// check: unchanged, altered at equal size, absent, shorter, crc in other letter case, and crc in a
// form that cannot be compared.
TEST(DownloadSkipCheckTest, OnlyDamagedMissingOrUncheckableFilesAreFetched) {
    DownloadWorld world;
    const std::map<std::string, std::string> files = {
        {"intact.bin", Bytes(4000, 1)},   {"damaged.bin", Bytes(4000, 2)},
        {"missing.bin", Bytes(300, 3)},   {"upper.bin", Bytes(500, 4)},
        {"otherform.bin", Bytes(600, 5)}, {"short.bin", Bytes(700, 6)}};
    world.Server().Publish("28238", "1.0", files);
    const std::string folder = world.NewInstallFolder();
    {
        // The first install fills the folder the way the program itself does. The test goes on
        // only when the task is gone, so the files and the list are not changed under a running
        // task.
        ReportRecorder& first = world.NewRecorder();
        ASSERT_TRUE(world.Start(kGoose, folder, first));
        ASSERT_EQ(first.WaitForEnd(), Finished);
        ASSERT_TRUE(world.WaitUntilIdle(kGoose));
    }
    // The same list with one crc in upper case (still the same value) and one in another form.
    const std::string listPath = world.Server().ContentDir() + "/28238/1.0.json";
    // The published list is read back through the program's own parser, so the crc values come
    // from the list and need not be computed here.
    const FileEntryList published =
        ParseFileList(kGoose, u"", "1.0", download_test::ReadWholeFile(listPath));
    Json::Value list(Json::objectValue);
    list["files"] = Json::Value(Json::arrayValue);
    for (const FileEntry& e : published) {
        Json::Value item;
        item["path"] = e.path;
        item["file_size"] = Json::UInt64(e.fileSize);
        std::string crc = e.crc;
        if (e.path == "upper.bin") {
            for (char& c : crc) c = static_cast<char>(std::toupper(c));
        }
        // The prefix leaves the value alone but not its form. The file on disk is intact and is
        // still fetched, since a crc that cannot be checked counts as a mismatch.
        if (e.path == "otherform.bin") crc = "0x" + crc;
        item["crc"] = crc;
        list["files"].append(item);
    }
    world.Server().WriteContentFile("28238/1.0.json", Json::FastWriter().write(list));

    std::string damaged = files.at("damaged.bin");
    // One flipped bit at an unchanged size of 4000 bytes: the size alone would let this file pass,
    // so only the crc can find it. short.bin below is the opposite case, 699 bytes instead of 700.
    damaged[1234] ^= 0x40;
    // The temporary stream is closed at the end of the statement, so the bytes are on disk before
    // the second install reads them.
    std::ofstream(download_test::PathOf(folder + "/damaged.bin"), std::ios::binary) << damaged;
    std::filesystem::remove(download_test::PathOf(folder + "/missing.bin"));
    std::ofstream(download_test::PathOf(folder + "/short.bin"), std::ios::binary)
        << files.at("short.bin").substr(1);

    // The log still holds the requests of the first install. Its length is the mark from which the
    // second install's requests are taken.
    const size_t before = FileRequests(world, "/28238/1.0/").size();
    ReportRecorder& second = world.NewRecorder();
    ASSERT_TRUE(world.Start(kGoose, folder, second));
    ASSERT_EQ(second.WaitForEnd(), Finished);
    const auto fetched = FileRequests(world, "/28238/1.0/");
    EXPECT_EQ(std::set<std::string>(fetched.begin() + static_cast<long>(before), fetched.end()),
              (std::set<std::string>{"/28238/1.0/damaged.bin", "/28238/1.0/missing.bin",
                                     "/28238/1.0/otherform.bin", "/28238/1.0/short.bin"}));
    for (const auto& [path, bytes] : files) {
        EXPECT_TRUE(download_test::ReadWholeFile(folder + "/" + path) == bytes) << path;
    }
    // The job is what had to be fetched; Preparing went through every entry.
    uint64_t total = 0;
    for (const auto& r : second.Reports()) {
        if (r.status == Downloading) total = r.totalBytes;
    }
    // 5600 bytes: only the four fetched files count. The 4500 bytes of intact.bin and upper.bin
    // are left out of the job instead of being reported as already downloaded.
    EXPECT_EQ(total, 4000u + 300 + 600 + 700);
    // The report at 0 plus one for each of the six entries, so seven, even though two of them turn
    // out to need no download.
    EXPECT_EQ(second.Count(Preparing), 1 + files.size());
}

TEST(DownloadTransferTest, SamePathFromTwoContentIdsAndAListWithoutSizes) {
    DownloadWorld world;
    // The files are written by hand because this case needs lists without file_size and crc, which
    // Publish fills in.
    world.Server().WriteContentFile("version/24197.txt", "1.0");
    world.Server().WriteContentFile("version/332904061.txt", "2.0");
    world.Server().WriteContentFile("24197/1.0.json",
                                    R"({"files": [{"path": "shared.txt"}, {"path": "a.txt"}]})");
    world.Server().WriteContentFile("332904061/2.0.json", R"({"files": [{"path": "shared.txt"}]})");
    world.Server().WriteContentFile("24197/1.0/shared.txt", "first");
    world.Server().WriteContentFile("24197/1.0/a.txt", "A");
    world.Server().WriteContentFile("332904061/2.0/shared.txt", "second");
    const std::string folder = world.NewInstallFolder();
    ReportRecorder& recorder = world.NewRecorder();
    ASSERT_TRUE(world.Start(kSteam, folder, recorder));
    ASSERT_EQ(recorder.WaitForEnd(), Finished);

    // The last entry for the one local file is what the install leaves; the earlier one is
    // not fetched only to be overwritten.
    EXPECT_EQ(CountRequests(world, "/24197/1.0/shared.txt"), 0u);
    EXPECT_EQ(CountRequests(world, "/332904061/2.0/shared.txt"), 1u);
    EXPECT_EQ(download_test::ReadWholeFile(folder + "/shared.txt"), "second");
    EXPECT_EQ(download_test::ReadWholeFile(folder + "/a.txt"), "A");
    // Without sizes the job is 0 bytes: every fraction stays 0.0 while bytes still arrive.
    size_t downloading = 0;
    for (const auto& r : recorder.Reports()) {
        if (r.status != Downloading) continue;
        ++downloading;
        EXPECT_EQ(r.totalBytes, 0u);
        EXPECT_EQ(r.progress, 0.0);
    }
    // Guards the loop above: with no Downloading report at all its expectations would hold without
    // having checked anything.
    EXPECT_GT(downloading, 0u);
}

TEST(DownloadRetryTest, FileFailingOnceIsFetchedAgainAloneAndProgressCarriesOn) {
    ServerOptions options;
    // The fault answers the first request for b.bin with 500 and lets later ones through, so the
    // second attempt succeeds.
    options.faults = {"/28238/1.0/b.bin;status=500;fail-first=1"};
    DownloadWorld world(options);
    world.Server().Publish(
        "28238", "1.0",
        {{"a.bin", Bytes(1000, 1)}, {"b.bin", Bytes(2000, 2)}, {"c.bin", Bytes(3000, 3)}});
    const std::string folder = world.NewInstallFolder();
    ReportRecorder& recorder = world.NewRecorder();
    ASSERT_TRUE(world.Start(kGoose, folder, recorder));
    ASSERT_EQ(recorder.WaitForEnd(), Finished);

    // Each attempt asks for the version file again, hence two requests for it, but a file that has
    // arrived is not fetched twice: a.bin and c.bin stay at one request whichever side of the
    // failure they were on.
    EXPECT_EQ(CountRequests(world, "/28238/1.0/a.bin"), 1u);
    EXPECT_EQ(CountRequests(world, "/28238/1.0/b.bin"), 2u);
    EXPECT_EQ(CountRequests(world, "/28238/1.0/c.bin"), 1u);
    EXPECT_EQ(CountRequests(world, "/version/28238.txt"), 2u);
    EXPECT_TRUE(download_test::ReadWholeFile(folder + "/b.bin") == Bytes(2000, 2));

    // Across both attempts the job stays 6000 bytes and the count never falls back.
    uint64_t last = 0;
    for (const auto& r : recorder.Reports()) {
        if (r.status != Downloading) continue;
        EXPECT_EQ(r.totalBytes, 6000u);
        EXPECT_GE(r.downloadedBytes, last);
        last = r.downloadedBytes;
    }
    EXPECT_EQ(last, 6000u);
    // One report at 0 and one for each of three files. A second pass over the list in the retry
    // would make it eight.
    EXPECT_EQ(recorder.Count(Preparing), 4u) << "the pending list is made once per task";

    const auto messages = world.Log().ErrorMessages();
    ASSERT_EQ(messages.size(), 1u);
    // The message holds the full signed URL, whose prefix the test cannot foresee, so the path is
    // taken from the server's log. The first entry is the request that failed.
    const auto failed = world.RequestsFor("/28238/1.0/b.bin");
    ASSERT_FALSE(failed.empty());
    EXPECT_EQ(messages[0], "下载游戏[28238]失败, 下载文件失败：" + world.Server().BaseUrl() +
                               failed.front().path + "，错误信息：[500:Internal Server Error]");
}

// One round is the first attempt plus ten automatic retries. The request count therefore goes 11,
// 22, 33 as each Retry opens a new round, and the task stays alive between rounds until it is
// stopped.
TEST(DownloadRetryTest, GivesUpAfterElevenAttemptsAndRetryStartsOver) {
    ServerOptions options;
    options.faults = {"/28238/1.0/a.bin;status=503"};
    // Declared before the world, so it is destroyed after it: the hook refers to the gate and the
    // counter, and the world's destructor waits for the tasks that may still call the hook.
    ReportGate firstFailed;
    std::atomic<int> failures{0};
    DownloadWorld world(options);
    world.Server().Publish("28238", "1.0", {{"a.bin", Bytes(100, 1)}});
    ReportRecorder& recorder = world.NewRecorder();
    recorder.SetHook([&](const GameDownloadProgressInfo& r) {
        // Only the first Failed report stops at the gate. The counter goes up before the wait, so
        // later rounds pass through and the gate is not used twice.
        if (r.status == Failed && failures.fetch_add(1) == 0) firstFailed.Wait();
    });
    ASSERT_TRUE(world.Start(kGoose, world.NewInstallFolder(), recorder));

    // Asked for while the automatic retries still run: kept until the task waits for it.
    const auto firstTry = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (CountRequests(world, "/28238/1.0/a.bin") == 0 &&
           std::chrono::steady_clock::now() < firstTry) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    world.Manager().Retry(kGoose);

    firstFailed.WaitUntilReached();
    // The task's thread is held inside its Failed report here, so the counts cannot move while
    // they are read. Without the gate the waiting Retry could already have added requests.
    EXPECT_EQ(CountRequests(world, "/28238/1.0/a.bin"), 11u);
    EXPECT_EQ(CountRequests(world, "/version/28238.txt"), 11u);
    firstFailed.Release();

    // The pending Retry starts a second round at once, which ends in Failed again.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (failures.load() < 2 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One early Retry is worth one extra round. The pause that follows shows that the request was
    // used up and does not start a third.
    ASSERT_EQ(failures.load(), 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));  // 15 waiting steps
    EXPECT_EQ(CountRequests(world, "/28238/1.0/a.bin"), 22u) << "no retry without a Retry";

    world.Manager().Retry(kGoose);
    while (failures.load() < 3 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(failures.load(), 3);
    EXPECT_EQ(CountRequests(world, "/28238/1.0/a.bin"), 33u);
    EXPECT_EQ(recorder.Count(Stopped), 0u);

    world.Manager().StopDownload(kGoose);
    // WaitForEnd would return at once with the Failed from the first round, because it looks
    // through the whole history. Waiting for this one status is what finds the new report.
    ASSERT_TRUE(recorder.WaitForStatus(Stopped));
    EXPECT_EQ(recorder.Reports().back().status, Stopped);
    ExpectAllZeroBut(recorder.Reports().back(), 0.0);
    // However many rounds were run, the task sends one begin and one end event. The end event
    // comes with the stop and names the URL that failed last.
    const Json::Value end = FindEvent(world.Events().WaitForRecords(2), "download_end");
    ASSERT_TRUE(end.isObject());
    EXPECT_EQ(end["is_download_complete"].asInt(), 0);
    EXPECT_NE(end["download_failed_url"].asString().find("/28238/1.0/a.bin"), std::string::npos);
}

TEST(DownloadRetryTest, FolderThatCannotBeMadeIsLoggedWithTheContentId) {
    DownloadWorld world;
    world.Server().Publish("28238", "1.0", {{"sub/x.txt", "X"}});
    const std::string folder = world.NewInstallFolder();
    std::filesystem::create_directories(download_test::PathOf(folder));
    // A plain file takes the name "sub", so the folder for sub/x.txt cannot be created. The
    // obstacle stays, so each attempt fails the same way until the test stops the task after the
    // first message.
    std::ofstream(download_test::PathOf(folder + "/sub")) << "a file where the folder should be";
    ReportRecorder& recorder = world.NewRecorder();
    ASSERT_TRUE(world.Start(kGoose, folder, recorder));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (world.Log().ErrorMessages().empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    world.Manager().StopDownload(kGoose);
    ASSERT_EQ(recorder.WaitForEnd(), Stopped);
    const auto messages = world.Log().ErrorMessages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages[0], "下载游戏[28238]失败，创建目录失败：" + folder + "/sub/");
    // The folder is made before the request goes out, so a failure here costs no transfer.
    EXPECT_TRUE(FileRequests(world, "/28238/1.0/").empty());
}

TEST(DownloadStopTest, StopDuringPreparationFetchesNoFile) {
    ReportGate gate;
    DownloadWorld world;
    world.Server().Publish("28238", "1.0", {{"a.bin", Bytes(100, 1)}, {"b.bin", Bytes(100, 2)}});
    ReportRecorder& recorder = world.NewRecorder();
    recorder.SetHook([&](const GameDownloadProgressInfo& r) {
        // With two files the fractions are 0, 0.5 and 1. At 0.5 one entry has been checked and one
        // is still open, and the value is exact in binary, so it can be compared with ==.
        if (r.status == Preparing && r.prepareProgress == 0.5) gate.Wait();
    });
    const std::string folder = world.NewInstallFolder();
    ASSERT_TRUE(world.Start(kGoose, folder, recorder));
    gate.WaitUntilReached();
    // The stop is set while the task is held in its report. Its next look at the stop flag must
    // end it, before a Downloading report or a file request.
    world.Manager().StopDownload(kGoose);
    gate.Release();
    ASSERT_EQ(recorder.WaitForEnd(), Stopped);
    EXPECT_EQ(recorder.Statuses(), (std::vector<int32_t>{Preparing, Stopped}));
    EXPECT_TRUE(FileRequests(world, "/28238/1.0/").empty());
    EXPECT_FALSE(download_test::FileExists(folder + "/a.bin"));
    // The id is free again for a new Start.
    ReportRecorder& next = world.NewRecorder();
    ASSERT_TRUE(world.Start(kGoose, folder, next));
    EXPECT_EQ(next.WaitForEnd(), Finished);
}

TEST(DownloadStopTest, StopDuringTransferAbortsAndDeletesThePartFile) {
    ServerOptions options;
    // The fault slows the body down, so the transfer is still under way when the stop arrives.
    options.faults = {"/28238/1.0/big.bin;rate=40000"};
    DownloadWorld world(options);
    world.Server().Publish("28238", "1.0", {{"big.bin", Bytes(400000, 1)}});
    ReportRecorder& recorder = world.NewRecorder();
    const std::string folder = world.NewInstallFolder();
    ASSERT_TRUE(world.Start(kGoose, folder, recorder));
    ASSERT_TRUE(recorder.WaitForBytesFlowing());
    // The body goes to a temporary file of its own (with no name at all where the file system
    // makes unnamed files); the name is taken only by a whole file.
    EXPECT_FALSE(download_test::FileExists(folder + "/big.bin"));
    for (const auto& item : std::filesystem::directory_iterator(download_test::PathOf(folder))) {
        const std::u8string name = item.path().filename().u8string();
        EXPECT_EQ(std::string(name.begin(), name.end()).rfind(".kelvane-", 0), 0u)
            << "not the writer's temporary file";
    }
    world.Manager().StopDownload(kGoose);
    ASSERT_EQ(recorder.WaitForEnd(), Stopped);
    EXPECT_EQ(recorder.Statuses().back(), Stopped);
    // Whatever form the temporary file had, nothing of it may remain after the stop, not even an
    // empty file.
    EXPECT_TRUE(std::filesystem::is_empty(download_test::PathOf(folder)));
    const auto messages = world.Log().ErrorMessages();
    // The aborted transfer is logged like any failed one, with the code 42 in the place where a
    // server error has its HTTP status. A single message also shows that no further attempt was
    // made.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].find("下载游戏[28238]失败, 下载文件失败：" + world.Server().BaseUrl()),
              0u);
    EXPECT_NE(messages[0].find("/28238/1.0/big.bin，错误信息：[42:"), std::string::npos)
        << messages[0];
}

TEST(DownloadStopTest, StopDuringThePauseEndsTheTaskWithoutAnotherAttempt) {
    ServerOptions options;
    options.faults = {"/28238/1.0/a.bin;status=500"};
    DownloadWorld world(options);
    world.Server().Publish("28238", "1.0", {{"a.bin", Bytes(100, 1)}});
    // The real waiting step: the 3 s pause is long enough that the stop lands in it even on a
    // loaded machine, and it is noticed within one step.
    download_test_seam::SetRetryWaitStep(1000);
    ReportRecorder& recorder = world.NewRecorder();
    ASSERT_TRUE(world.Start(kGoose, world.NewInstallFolder(), recorder));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The error message is the sign that the attempt has failed and the pause begins, since no
    // report is sent for a failed attempt that will be retried.
    while (world.Log().ErrorMessages().empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_FALSE(world.Log().ErrorMessages().empty());
    world.Manager().StopDownload(kGoose);
    ASSERT_EQ(recorder.WaitForEnd(), Stopped);
    EXPECT_EQ(CountRequests(world, "/28238/1.0/a.bin"), 1u);
    EXPECT_EQ(recorder.Count(Failed), 0u);
}

TEST(DownloadManagerTest, SecondStartOfARunningGameReportsAlreadyRunning) {
    ServerOptions options;
    options.faults = {"/28238/1.0/big.bin;rate=50000"};
    DownloadWorld world(options);
    world.Server().Publish("28238", "1.0", {{"big.bin", Bytes(300000, 1)}});
    ReportRecorder& first = world.NewRecorder();
    ASSERT_TRUE(world.Start(kGoose, world.NewInstallFolder(), first));
    ReportRecorder& second = world.NewRecorder();
    // The folder differs from the first one, so it is the game id alone that makes the manager
    // refuse.
    EXPECT_FALSE(world.Start(kGoose, world.NewInstallFolder(), second));
    // Reported before Start returned, on the caller's thread.
    const auto reports = second.Reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].gameId, kGoose);
    EXPECT_EQ(reports[0].status, AlreadyRunning);
    ExpectAllZeroBut(reports[0], 0.0);
    EXPECT_EQ(first.Count(AlreadyRunning), 0u);
    // Stop and Retry of an id that is not running change nothing.
    EXPECT_TRUE(world.Manager().StopDownload(999));
    EXPECT_TRUE(world.Manager().Retry(999));
    EXPECT_TRUE(world.Manager().IsTaskActive(kGoose));
    // A Retry for an id without a task is accepted but not kept, so it cannot set off a retry in a
    // task started later.
    EXPECT_FALSE(world.Manager().IsRetryRequested(999));
    // Ends the slow transfer early instead of waiting for the whole body.
    world.Manager().StopDownload(kGoose);
    EXPECT_EQ(first.WaitForEnd(), Stopped);
}

TEST(DownloadManagerTest, StartAfterStopFencesOffTheOlderTask) {
    ServerOptions options;
    // Only the first request is slowed: the older task is caught in mid-transfer, while the newer
    // one gets the same file at full speed.
    options.faults = {"/28238/1.0/big.bin;rate=50000;fail-first=1"};
    // -1 means that the newer task has not reported yet, 1 that the older one had reported Stopped
    // by then, 0 that it had not.
    std::atomic<int> olderEndedFirst{-1};
    DownloadWorld world(options);
    world.Server().Publish("28238", "1.0", {{"big.bin", Bytes(300000, 1)}});
    const std::string folder = world.NewInstallFolder();
    ReportRecorder& older = world.NewRecorder();
    ASSERT_TRUE(world.Start(kGoose, folder, older));
    ASSERT_TRUE(older.WaitForBytesFlowing());
    // Stop and start again before the older task can notice the stop.
    world.Manager().StopDownload(kGoose);
    ReportRecorder& newer = world.NewRecorder();
    newer.SetHook([&](const GameDownloadProgressInfo&) {
        int unset = -1;
        // The exchange works only while the value is still -1, so the newer task's first report
        // decides and later ones change nothing.
        olderEndedFirst.compare_exchange_strong(unset, older.Count(Stopped) == 1 ? 1 : 0);
    });
    // Accepted although the older task may still be in the table: a stopped task does not block
    // its id, but the newer one must wait for it to end.
    ASSERT_TRUE(world.Start(kGoose, folder, newer));

    EXPECT_EQ(older.WaitForEnd(), Stopped);
    EXPECT_EQ(newer.WaitForEnd(), Finished);
    EXPECT_EQ(older.Count(Finished), 0u);
    EXPECT_EQ(older.Reports().back().status, Stopped);
    EXPECT_EQ(olderEndedFirst.load(), 1) << "the newer task ran beside the older one";
    EXPECT_TRUE(download_test::ReadWholeFile(folder + "/big.bin") == Bytes(300000, 1));
    // The newer task's own end took its id out of the table; the older one left it alone.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (world.Manager().IsTaskActive(kGoose) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(world.Manager().IsTaskActive(kGoose));
}

TEST(DownloadManagerTest, StartRightAfterStopNeverOverlapsTheOlderTask) {
    // Stop and Start follow the first Start at once, so the pool may take up the newer task
    // before the older one: the older task must still end before the newer one reports.
    DownloadWorld world;
    world.Server().Publish("28238", "1.0", {{"a.bin", Bytes(100, 1)}});
    const std::string folder = world.NewInstallFolder();
    // The order in which the pool takes up the two tasks is a matter of chance, so the case is
    // repeated. The folder is shared by all rounds, which is why the newer task may end in
    // NothingToDownload once a.bin is there.
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE(round);
        std::atomic<int> overlaps{0};
        ReportRecorder& older = world.NewRecorder();
        ReportRecorder& newer = world.NewRecorder();
        newer.SetHook([&](const GameDownloadProgressInfo&) {
            // With no time to wait this is a plain look at the older recorder: 0 means it has no
            // end report yet, so the two tasks overlap.
            if (older.WaitForEnd(std::chrono::milliseconds(0)) == 0) ++overlaps;
        });
        ASSERT_TRUE(world.Start(kGoose, folder, older));
        world.Manager().StopDownload(kGoose);
        ASSERT_TRUE(world.Start(kGoose, folder, newer));
        const int32_t newerEnd = newer.WaitForEnd();
        EXPECT_TRUE(newerEnd == Finished || newerEnd == NothingToDownload) << newerEnd;
        // Mostly Stopped; under load the older task can even finish before the Stop comes.
        const int32_t olderEnd = older.WaitForEnd();
        EXPECT_TRUE(olderEnd == Stopped || olderEnd == Finished || olderEnd == NothingToDownload)
            << olderEnd;
        EXPECT_EQ(overlaps.load(), 0) << "the newer task reported while the older one ran";
        // Frees the id before the next round, whose first Start would otherwise be refused.
        ASSERT_TRUE(world.WaitUntilIdle(kGoose));
    }
}

}  // namespace
