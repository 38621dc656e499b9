// The local content server as the engine and the tests meet it: its signature check, its
// layout, its time endpoint, its faults and its request log.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "network/http_client.h"
#include "network/network_service.h"
#include "support/md5.h"
#include "tests/support_server/test_server.h"

namespace fs = std::filesystem;
using kelvane_test::ContentServer;
using kelvane_test::ServerOptions;
using kelvane_test::TempDir;

namespace {

class ContentServerTest : public ::testing::Test {
  protected:
    // Creates the network service before the test body runs, so it exists before the first
    // CHttpClient.
    void SetUp() override { CTNSingleton<CTarnicNetworkService>::Instance(); }
};

}  // namespace

TEST_F(ContentServerTest, PublishWritesVersionListAndFiles) {
    ContentServer server;
    // The second file's content is built with an explicit length, because a plain literal would
    // end at its leading NUL and give an empty file.
    server.Publish("24197", "2.5",
                   {{"a b.txt", "hello\n"}, {"bin/中文.dat", std::string("\0\1", 2)}});
    const fs::path root = server.ContentDir();
    EXPECT_EQ(kelvane_test::ReadWholeFile(root / "version/24197.txt"), "2.5");
    EXPECT_EQ(kelvane_test::ReadWholeFile(root / "24197/2.5/a b.txt"), "hello\n");
    // u8path reads the name as UTF-8, whatever the platform's narrow encoding is.
    EXPECT_EQ(kelvane_test::ReadWholeFile(root / fs::u8path("24197/2.5/bin/中文.dat")),
              std::string("\0\1", 2));
    const std::string list = kelvane_test::ReadWholeFile(root / "24197/2.5.json");
    // CRC-32 in 8 lowercase hex digits, leading zeros kept; "/" between folders.
    EXPECT_NE(list.find(R"({"path": "a b.txt", "file_size": 6, "crc": "363a3020"})"),
              std::string::npos)
        << list;
    EXPECT_NE(list.find(R"({"path": "bin/中文.dat", "file_size": 2, "crc": "36de2269"})"),
              std::string::npos)
        << list;
}

// A signed URL is the base, a twelve-digit stamp, the MD5 of key, stamp and path, then the path
// itself. Each case changes one of these or the file asked for, and checks both the status and the
// reason the server logs.
TEST_F(ContentServerTest, ServesOnlyValidSignatures) {
    ContentServer server;
    server.Publish("7", "1.0", {{"a b.txt", "spaced"}, {"中文.txt", "wide"}, {"100%.txt", "pc"}});
    const int64_t now = static_cast<int64_t>(::time(nullptr));
    const std::string base = server.BaseUrl();
    const std::string good = server.SignedUrl("/7/1.0/a%20b.txt");
    // The stamp starts after the base and one slash. The hand-built cases reuse it, so that they
    // fail for their digest and not for their age.
    const std::string ts = good.substr(base.size() + 1, 12);
    struct Case {
        const char* name;
        std::string url;
        int status;
        // The reason in the log's auth field, empty when the signature was accepted. A 404 with an
        // empty reason therefore got through the signature check and failed on the file. The
        // expiry cases lie 120 seconds either side of the 1800 second TTL, because stamps carry no
        // seconds: an age of 1920 is refused and one of 1680 is served.
        const char* failure;
    } cases[] = {
        {"escaped space as sent", good, 200, ""},
        // Bytes above 0x7F arrive escaped and are signed in that form.
        {"escaped non-ASCII", server.SignedUrl("/7/1.0/%E4%B8%AD%E6%96%87.txt"), 200, ""},
        {"changed path", good.substr(0, good.size() - 3) + "dat", 403, "signature"},
        {"signed unescaped, sent escaped",
         base + "/" + ts + "/" + Md5Hex(server.SigningKey() + ts + "/7/1.0/a b.txt") +
             "/7/1.0/a%20b.txt",
         403, "signature"},
        {"wrong key",
         base + "/" + ts + "/" + Md5Hex("other" + ts + "/7/1.0/a%20b.txt") + "/7/1.0/a%20b.txt",
         403, "signature"},
        {"expired", server.SignedUrl("/7/1.0/a%20b.txt", now - 1800 - 120), 403, "expired"},
        {"within the TTL", server.SignedUrl("/7/1.0/a%20b.txt", now - 1800 + 120), 200, ""},
        // A client whose clock runs ahead is caught; a little drift is let through.
        {"a minute ahead", server.SignedUrl("/7/1.0/a%20b.txt", now + 60), 200, ""},
        {"ten minutes ahead", server.SignedUrl("/7/1.0/a%20b.txt", now + 600), 403, "future"},
        {"stamped in 2100", server.SignedUrl("/7/1.0/a%20b.txt", 4102444800), 403, "future"},
        {"no signature", base + "/7/1.0/a%20b.txt", 403, "malformed"},
        {"upper-case digest",
         base + "/" + ts + "/" +
             [&] {
                 // Made with the right key and stamp, so the letter case is what is wrong with it.
                 // The expected reason is "malformed", not "signature": the form is judged before
                 // the digest is compared.
                 std::string d = Md5Hex(server.SigningKey() + ts + "/x");
                 for (auto& c : d) c = static_cast<char>(std::toupper(c));
                 return d;
             }() +
             "/x",
         403, "malformed"},
        {"impossible date",
         base + "/202402301200/" + Md5Hex(server.SigningKey() + "202402301200/7/1.0/a%20b.txt") +
             "/7/1.0/a%20b.txt",
         403, "timestamp"},
        {"missing file", server.SignedUrl("/7/1.0/none.txt"), 404, ""},
        {"broken escape", server.SignedUrl("/7/1.0/a%zzb.txt"), 404, ""},
        // A "%" that begins no escape is the character itself, as a client sends it.
        {"percent sign as it is", server.SignedUrl("/7/1.0/100%.txt"), 200, ""},
        {"percent sign escaped", server.SignedUrl("/7/1.0/100%25.txt"), 200, ""},
        {"percent sign at the end", server.SignedUrl("/7/1.0/100%"), 404, ""},
        {"escaped NUL", server.SignedUrl("/7/1.0/a%00b.txt"), 404, ""},
        {"outside the folder", server.SignedUrl("/7/1.0/%2e%2e/%2e%2e/%2e%2e/%2e%2e/etc/passwd"),
         404, ""},
    };
    for (const auto& c : cases) {
        CHttpClient client;
        client.Get(c.url);
        // One entry is enough to wait for, since the log is emptied at the end of each round.
        const auto log = server.WaitForLog(1);
        ASSERT_FALSE(log.empty()) << c.name;
        EXPECT_EQ(log.back().status, c.status) << c.name << ": " << c.url;
        EXPECT_EQ(log.back().auth, c.failure) << c.name;
        // The log never shows the key.
        EXPECT_EQ(server.LogLines().back().find(server.SigningKey()), std::string::npos);
        // Empties the request log, which lies beside the content folder. Without this,
        // WaitForLog(1) could return at once in the next round and back() would still be the
        // previous case's entry.
        std::ofstream(fs::path(server.ContentDir()).parent_path() / "requests.jsonl",
                      std::ios::trunc);
    }
}

TEST_F(ContentServerTest, AnEmptyFileIsServedWhole) {
    // A game may hold files of no bytes; their response must end like any other.
    ContentServer server;
    server.Publish("7", "1.0", {{"empty.dat", ""}});
    CHttpClient client;
    EXPECT_EQ(client.Get(server.SignedUrl("/7/1.0/empty.dat")), "");
    // Get also returns an empty string when it fails, so only the empty error text and the logged
    // 200 show that the file was really served.
    EXPECT_EQ(client.LastErrorText(), "");
    const auto log = server.WaitForLog(1);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().status, 200);
}

TEST_F(ContentServerTest, ReadsTimestampsInItsOwnTimeZone) {
    // A URL stamped in UTC, read by a server in UTC+8, looks eight hours old: expired.
    ServerOptions options;
    options.timeZone = "Asia/Shanghai";
    ContentServer shanghai(options);
    options.timeZone = "UTC";
    ContentServer utc(options);
    shanghai.WriteContentFile("f.txt", "x");
    utc.WriteContentFile("f.txt", "x");
    const char* oldTz = std::getenv("TZ");
    // Copied before the variable is changed, since a later change to the environment may
    // invalidate the pointer getenv returned.
    const std::string saved = oldTz ? oldTz : "";
    kelvane_test::SetEnvironment("TZ", "UTC");
    // Signing takes the process's time zone, so both URLs are made while it is UTC. A stamp of
    // 1200 means 12:00 UTC, but the Shanghai server reads it as its own noon, 04:00 UTC, far past
    // the TTL.
    tzset();
    const std::string toShanghai = shanghai.SignedUrl("/f.txt");
    const std::string toUtc = utc.SignedUrl("/f.txt");
    if (oldTz)
        kelvane_test::SetEnvironment("TZ", saved.c_str());
    else
        kelvane_test::UnsetEnvironment("TZ");
    // The zone is restored before the requests, so later tests sign in the zone they expect.
    tzset();
    CHttpClient client;
    EXPECT_EQ(client.Get(toUtc), "x");
    EXPECT_EQ(client.Get(toShanghai), "");
    ASSERT_EQ(shanghai.WaitForLog(1).size(), 1u);
    // An empty body alone could be any failure; the logged reason ties it to the zone.
    EXPECT_EQ(shanghai.Log()[0].auth, "expired");
}

TEST_F(ContentServerTest, TimeEndpointOptions) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string path;
        // What Get returns, not what was sent: the error status case expects nothing although a
        // time was set for it.
        std::string body;
        int status;
    };
    const Case cases[] = {
        {"fixed", {"--time-fixed", "1234567890"}, "/api/time", "{\"time\": 1234567890}", 200},
        {"broken body", {"--time-body", "{\"time\": oops"}, "/api/time", "{\"time\": oops", 200},
        {"error status", {"--time-status", "500", "--time-fixed", "42"}, "/api/time", "", 500},
        {"own path",
         {"--time-path", "/clock", "--time-fixed", "7"},
         "/clock",
         "{\"time\": 7}",
         200},
    };
    for (const auto& c : cases) {
        ServerOptions options;
        options.extraArgs = c.args;
        ContentServer server(options);
        CHttpClient client;
        const std::string body = client.Get(server.BaseUrl() + c.path);
        const auto log = server.WaitForLog(1);
        ASSERT_EQ(log.size(), 1u) << c.name;
        EXPECT_EQ(log[0].status, c.status) << c.name;
        EXPECT_EQ(log[0].path, c.path) << c.name;
        EXPECT_EQ(body, c.body) << c.name;
    }
    ContentServer live;
    CHttpClient client;
    // Taken before the request, so a live answer cannot be earlier. The five seconds above it
    // leave room for a slow machine.
    const int64_t before = static_cast<int64_t>(::time(nullptr));
    const std::string body = client.Get(live.TimeUrl());
    // The text after the colon is " N}": stoll skips the space and stops at the brace.
    const int64_t answered = std::stoll(body.substr(body.find(':') + 1));
    EXPECT_GE(answered, before);
    EXPECT_LE(answered, before + 5);
}

TEST_F(ContentServerTest, FaultsFailFirstThenRecover) {
    ServerOptions options;
    // A rule is a path pattern, then its actions after semicolons. This one answers the first two
    // matching requests with a 503 and lets later ones through.
    options.faults = {"/7/1.0/*.bin;fail-first=2"};
    ContentServer server(options);
    server.Publish("7", "1.0", {{"x.bin", "payload"}});
    const std::string url = server.SignedUrl("/7/1.0/x.bin");
    std::vector<std::string> results;
    for (int i = 0; i < 3; ++i) {
        CHttpClient client;
        const std::string body = client.Get(url);
        // An empty body marks a failure here, so the error text is kept in its place and one list
        // shows the whole sequence.
        results.push_back(body.empty() ? client.LastErrorText() : body);
    }
    EXPECT_EQ(results, (std::vector<std::string>{"[503:Service Unavailable]",
                                                 "[503:Service Unavailable]", "payload"}));
    const auto log = server.WaitForLog(3);
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].fault, options.faults[0]);
    // The log names the rule that shaped an answer. None on the third entry shows that the file
    // came through the ordinary path.
    EXPECT_EQ(log[2].fault, "");
}

TEST_F(ContentServerTest, FaultsShapeTheTransfer) {
    const std::string big(200000, 'z');
    ServerOptions options;
    options.faults = {"/drop/*;drop-after=1000", "/slow/*;rate=200000", "/late/*;delay-ms=300",
                      "/teapot;status=418;body=short and stout"};
    ContentServer server(options);
    for (const char* dir : {"drop", "slow", "late"})
        server.WriteContentFile(std::string(dir) + "/f", big);

    CHttpClient client;
    EXPECT_EQ(client.Get(server.SignedUrl("/drop/f")), "");
    EXPECT_EQ(client.LastErrorText(), "[18:Transferred a partial file]");
    auto log = server.WaitForLog(1);
    ASSERT_EQ(log.size(), 1u);
    // The log counts the bytes sent, so it shows the 1000 that went out although the client gave
    // back an empty body.
    EXPECT_EQ(log[0].bytes, 1000u);

    // Lower bounds only: the cap and the delay must be real, never how fast the machine is.
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(client.Get(server.SignedUrl("/slow/f")), big);
    // 200000 bytes at 200000 a second take about one second; 700 ms leaves room for a first burst.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(700));
    started = std::chrono::steady_clock::now();
    EXPECT_EQ(client.Get(server.SignedUrl("/late/f")), big);
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(300));

    // Faults come before the signature, so an unsigned path can be answered too.
    EXPECT_EQ(client.Get(server.BaseUrl() + "/teapot"), "");
    log = server.WaitForLog(4);
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[3].status, 418);
    // The client returns no body for an error status, so the log is where the configured text can
    // be seen to have gone out.
    EXPECT_EQ(log[3].bytes, std::string("short and stout").size());
}

// An empty file is a whole answer at once, shaped or not; it used to leave the request hanging
// while the server thread spun.
TEST_F(ContentServerTest, ServesEmptyFilesWhole) {
    ServerOptions options;
    // "/empty" matches neither rule and is the unshaped case; the other two go through the rate
    // cap and the delay.
    options.faults = {"/slow/*;rate=100", "/late/*;delay-ms=50"};
    ContentServer server(options);
    for (const char* path : {"empty", "slow/empty", "late/empty"})
        server.WriteContentFile(path, "");
    size_t answered = 0;
    for (const char* path : {"/empty", "/slow/empty", "/late/empty"}) {
        CHttpClient client;
        // Bounded, so that an answer which never ends fails the test and does not hold it up.
        client.SetTimeouts(3000, 5000);
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(client.Get(server.SignedUrl(path)), "") << path;
        EXPECT_EQ(client.LastErrorText(), "") << path;
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4)) << path;
        // The log is not emptied between rounds here, so the count to wait for grows by one each
        // time.
        const auto log = server.WaitForLog(++answered);
        ASSERT_EQ(log.size(), answered) << path;
        EXPECT_EQ(log.back().status, 200) << path;
        EXPECT_EQ(log.back().bytes, 0u) << path;
    }
}

// The tolerance for clocks that run ahead is an option; bad values keep the server from
// starting.
TEST_F(ContentServerTest, MaxAheadIsAnOption) {
    ServerOptions options;
    options.extraArgs = {"--max-ahead", "0"};
    ContentServer strict(options);
    strict.WriteContentFile("f.txt", "x");
    const int64_t now = static_cast<int64_t>(::time(nullptr));
    CHttpClient client;
    // Three minutes, because the stamp drops the seconds: even after losing up to 59 of them it is
    // still ahead of the server's clock.
    EXPECT_EQ(client.Get(strict.SignedUrl("/f.txt", now + 180)), "");
    ASSERT_EQ(strict.WaitForLog(1).size(), 1u);
    EXPECT_EQ(strict.Log()[0].auth, "future");
    // With no tolerance at all, a stamp of the present minute still passes, since dropping the
    // seconds never puts it in the future.
    EXPECT_EQ(client.Get(strict.SignedUrl("/f.txt", now)), "x");

    const std::string exe = kelvane_test::ContentServerExecutable();
    TempDir temp;
    // A negative number, the largest 64-bit value, and a word that is no number.
    for (const char* value : {"-1", "9223372036854775807", "soon"}) {
        const std::string command = exe + " --signing-key k --root " + temp.Path() +
                                    " --max-ahead " + value + " 2>/dev/null";
        EXPECT_NE(std::system(command.c_str()), 0) << value;
    }
}

TEST_F(ContentServerTest, LogsHeadersAsSent) {
    ContentServer server;
    server.WriteContentFile("f.txt", "12345");
    CHttpClient client;
    client.SetHeaderLines(
        {"referer:www.example.test", "user-agent:tarnic.exe/6.0 tarnicproxy.exe/1.0"});
    const std::string url = server.SignedUrl("/f.txt");
    EXPECT_EQ(client.Get(url), "12345");
    const auto log = server.WaitForLog(1);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].method, "GET");
    // The path is logged as it was on the wire, with the stamp and digest in front, so only the
    // base is cut from the URL.
    EXPECT_EQ(log[0].path, url.substr(server.BaseUrl().size()));
    EXPECT_EQ(log[0].referer, "www.example.test");
    EXPECT_EQ(log[0].userAgent, "tarnic.exe/6.0 tarnicproxy.exe/1.0");
    EXPECT_EQ(log[0].status, 200);
    EXPECT_EQ(log[0].bytes, 5u);
}

TEST_F(ContentServerTest, RefusesToStartWithoutKeyOrOnOtherAddresses) {
    const std::string exe = kelvane_test::ContentServerExecutable();
    TempDir temp;
    const std::string& dir = temp.Path();
    // env -u removes the variable, so a key set in the environment of the test run cannot stand in
    // for the missing option.
    const std::string noKey =
        "env -u KELVANE_SIGNING_KEY " + exe + " --root " + dir + " 2>/dev/null";
    EXPECT_NE(std::system(noKey.c_str()), 0);
    const std::string remote =
        exe + " --signing-key k --host 0.0.0.0 --root " + dir + " 2>/dev/null";
    EXPECT_NE(std::system(remote.c_str()), 0);
}
