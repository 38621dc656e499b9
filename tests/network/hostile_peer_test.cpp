// Requests against peers that misbehave on purpose: redirect loops, bodies that never end,
// endpoints that stall or trickle, and a CA bundle that appears or changes while the process
// runs. Each peer is the real content server with a fault rule.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "network/http_client.h"
#include "network/http_client_test_seam.h"
#include "network/network_service.h"
#include "network/request_stop.h"
#include "network/signed_url.h"
#include "platform/calendar.h"
#include "tests/support_server/test_server.h"

namespace fs = std::filesystem;
using kelvane_test::ContentServer;
using kelvane_test::ServerOptions;
using kelvane_test::TempDir;
using Clock = std::chrono::steady_clock;

namespace {

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A stop test that turns true once its delay has passed.
class DelayedStop {
  public:
    explicit DelayedStop(std::chrono::milliseconds delay) : at(Clock::now() + delay) {}
    bool operator()() const { return Clock::now() >= at; }
    Clock::time_point At() const { return at; }

  private:
    Clock::time_point at;
};

class HostilePeerTest : public ::testing::Test {
  protected:
    void SetUp() override { CTNSingleton<CTarnicNetworkService>::Instance(); }
    void TearDown() override {
        http_client_test_seam::OverrideLowSpeedTime(0);
        for (const char* name : {"KELVANE_TIME_URL", "KELVANE_CA_BUNDLE"})
            kelvane_test::UnsetEnvironment(name);
    }
};

}  // namespace

// A redirect that leads back to itself ends after the redirect cap, for every kind of request;
// a file transfer on such a loop leaves no file behind.
TEST_F(HostilePeerTest, RedirectLoopsEndAfterTheCap) {
    ServerOptions options;
    options.faults = {"/loop/*;redirect=/loop/again", "/hop/1;redirect=/hop/2",
                      "/hop/2;redirect=/hop/3", "/hop/3;body=arrived"};
    ContentServer server(options);
    const std::string loop = server.BaseUrl() + "/loop/start";
    const TempDir folder;
    const std::string target = folder / "file.bin";
    const std::string tooMany = "[47:Number of redirects hit maximum amount]";

    CHttpClient get;
    EXPECT_EQ(get.Get(loop), "");
    EXPECT_EQ(get.LastErrorText(), tooMany);
    CHttpClient file;
    EXPECT_FALSE(file.DownloadToFile(loop, target, nullptr, nullptr));
    EXPECT_EQ(file.LastErrorText(), tooMany);
    EXPECT_FALSE(fs::exists(target));

    // Each request took the first hop and then as many as the cap allows, no more.
    const size_t expected = 2 * (CHttpClient::kMaxRedirects + 1);
    EXPECT_EQ(server.WaitForLog(expected).size(), expected);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(server.Log().size(), expected);
    // A short, honest chain is still followed.
    CHttpClient chain;
    EXPECT_EQ(chain.Get(server.BaseUrl() + "/hop/1"), "arrived");
}

// Text held in memory is bounded: a body without a length that never ends, and one whose
// declared length is past the bound, both fail with the size error instead of filling memory.
TEST_F(HostilePeerTest, TextBodiesStopAtTheirBound) {
    ServerOptions options;
    options.faults = {"/endless/*;endless={\"files\": [ "};
    ContentServer server(options);
    server.WriteContentFile("list.json", std::string(5000, ' ') + "{}");
    const std::string exceeded = "[63:Maximum file size exceeded]";

    struct Case {
        const char* name;
        std::string url;
        uint64_t bound;
    } cases[] = {
        {"endless, default bound", server.BaseUrl() + "/endless/a", 0},
        {"endless, small bound", server.BaseUrl() + "/endless/b", 100000},
        {"declared length past the bound", server.SignedUrl("/list.json"), 4096},
    };
    for (const auto& c : cases) {
        CHttpClient client;
        if (c.bound != 0) client.SetMaxBodyBytes(c.bound);
        EXPECT_EQ(client.Get(c.url), "") << c.name;
        EXPECT_EQ(client.LastErrorText(), exceeded) << c.name;
    }
    // The bound itself is a body that still fits.
    CHttpClient exact;
    exact.SetMaxBodyBytes(5002);
    EXPECT_EQ(exact.Get(server.SignedUrl("/list.json")).size(), 5002u);

    // The service's own bounds: the version text and the server time are small.
    for (const TextRequestLimits* limits : {&kVersionTextLimits, &kServerTimeLimits}) {
        std::string error;
        const auto start = Clock::now();
        EXPECT_EQ(CTNSingleton<CTarnicNetworkService>::Instance()->FetchText(
                      server.BaseUrl() + "/endless/c", {}, error, *limits),
                  "");
        EXPECT_EQ(error, exceeded);
        EXPECT_LT(SecondsSince(start), 3.0);
    }
}

// The time request sits in front of every signed request: a silent, late, trickling or endless
// endpoint costs it at most its total bound, and the computer's clock stands in.
TEST_F(HostilePeerTest, SlowTimeEndpointsFallBackWithinTheTotalBound) {
    ServerOptions options;
    // Each would give a usable time if it were waited for.
    const std::string good = ";body={\"time\": 1234567890}";
    options.faults = {"/t/silent" + good + ";stall-after=0;stall-ms=60000",  // headers only
                      "/t/late" + good + ";delay-ms=60000",                  // not even those
                      "/t/trickle" + good + ";rate=1",                       // a byte a second
                      "/t/half" + good + ";stall-after=5;stall-ms=60000",    // a part, then none
                      "/t/endless-trickle;endless={\"time\": 1;rate=2"};
    ContentServer server(options);
    const char* paths[] = {"/t/silent", "/t/late", "/t/trickle", "/t/half", "/t/endless-trickle"};
    std::vector<std::future<std::pair<int64_t, double>>> results;
    const int64_t before = platform::CurrentUnixSeconds();
    for (const char* path : paths) {
        const std::string url = server.BaseUrl() + path;
        results.push_back(std::async(std::launch::async, [url] {
            std::string error;
            const auto start = Clock::now();
            const std::string body = CTNSingleton<CTarnicNetworkService>::Instance()->FetchText(
                url, {}, error, kServerTimeLimits);
            return std::make_pair(ParseServerTime(body), SecondsSince(start));
        }));
    }
    for (size_t i = 0; i < results.size(); ++i) {
        const auto [time, seconds] = results[i].get();
        EXPECT_EQ(time, 0) << paths[i];
        // 3 s of total time; well below the 60 s the low-speed window alone would allow.
        EXPECT_GE(seconds, 2.5) << paths[i];
        EXPECT_LT(seconds, 10.0) << paths[i];
    }
    // Through GetServerTime itself: the computer's clock.
    kelvane_test::SetEnvironment("KELVANE_TIME_URL", (server.BaseUrl() + "/t/silent").c_str());
    const int64_t t = GetServerTime();
    EXPECT_GE(t, before);
    EXPECT_LE(t, platform::CurrentUnixSeconds());
}

// A request made under a stop test ends within about a second of the stop, whatever its own
// bounds would allow: libcurl asks the progress hook about once a second even when nothing
// arrives.
TEST_F(HostilePeerTest, StopEndsStalledRequestsWithinASecond) {
    ServerOptions options;
    const std::string body = ";body=" + std::string(1000, 'b');
    options.faults = {"/s/silent*" + body + ";stall-after=0;stall-ms=60000",
                      "/s/late*;delay-ms=60000", "/s/trickle*" + body + ";rate=1",
                      "/s/endless*;endless=x;rate=2000"};
    ContentServer server(options);
    const TempDir folder;
    auto* service = CTNSingleton<CTarnicNetworkService>::Instance();
    struct Case {
        const char* name;
        std::function<std::string(const std::string& base)> run;  // the error text
    } cases[] = {
        {"file list, silent",
         [&](const std::string& base) {
             std::string error;
             service->FetchText(base + "/s/silent.json", {}, error, kFileListLimits);
             return error;
         }},
        {"file list, headers never come",
         [&](const std::string& base) {
             std::string error;
             service->FetchText(base + "/s/late.json", {}, error, kFileListLimits);
             return error;
         }},
        {"file list, endless at 2 KB/s",
         [&](const std::string& base) {
             std::string error;
             service->FetchText(base + "/s/endless.json", {}, error, kFileListLimits);
             return error;
         }},
        {"file, trickling, no progress hook of its own",
         [&](const std::string& base) {
             std::string error;
             service->DownloadFile(base + "/s/trickle.bin", folder / "t.bin", {}, error, nullptr,
                                   nullptr);
             return error;
         }},
        {"plain Get, silent",
         [&](const std::string& base) {
             CHttpClient client;
             client.Get(base + "/s/silent-get");
             return client.LastErrorText();
         }},
    };
    std::vector<std::future<std::pair<std::string, double>>> results;
    const std::string base = server.BaseUrl();
    for (const auto& c : cases) {
        results.push_back(std::async(std::launch::async, [&c, base] {
            const DelayedStop stop(std::chrono::milliseconds(500));
            RequestStopScope scope([&stop] { return stop(); });
            const std::string error = c.run(base);
            return std::make_pair(error,
                                  std::chrono::duration<double>(Clock::now() - stop.At()).count());
        }));
    }
    for (size_t i = 0; i < results.size(); ++i) {
        const auto [error, lateBy] = results[i].get();
        EXPECT_EQ(error, "[42:Operation was aborted by an application callback]") << cases[i].name;
        EXPECT_LT(lateBy, 2.5) << cases[i].name;
    }
    EXPECT_FALSE(fs::exists(folder / "t.bin"));
    // Without a scope, or under one that never stops, a request goes on as before.
    server.WriteContentFile("ok.txt", "fine");
    RequestStopScope never([] { return false; });
    CHttpClient client;
    EXPECT_EQ(client.Get(server.SignedUrl("/ok.txt")), "fine");
}

// A big file list over a slow but steady line arrives whole, though it takes longer than the
// three seconds a version text gets; a list that stalls or trickles still ends.
TEST_F(HostilePeerTest, FileListsOnSlowLinesAreNotCutOffButStallsEnd) {
    ServerOptions options;
    options.faults = {"/slow/*;rate=30000", "/stall/*;stall-after=20000;stall-ms=60000",
                      "/drip/*;rate=100"};
    ContentServer server(options);
    const std::string list = "{\"files\": [" + std::string(120000, ' ') + "]}";
    for (const char* folder : {"slow", "stall", "drip"})
        server.WriteContentFile(std::string(folder) + "/l.json", list);
    // The low-speed window, shortened so the stalled lists end in seconds.
    http_client_test_seam::OverrideLowSpeedTime(2);
    auto* service = CTNSingleton<CTarnicNetworkService>::Instance();
    auto fetch = [&](const std::string& folder, const TextRequestLimits& limits) {
        const std::string url = server.SignedUrl("/" + folder + "/l.json");
        return std::async(std::launch::async, [service, url, limits] {
            std::string error;
            const std::string body = service->FetchText(url, {}, error, limits);
            return std::make_pair(body, error);
        });
    };
    auto asList = fetch("slow", kFileListLimits);
    auto asVersion = fetch("slow", kVersionTextLimits);
    auto stalled = fetch("stall", kFileListLimits);
    auto dripping = fetch("drip", kFileListLimits);

    const auto [listBody, listError] = asList.get();
    EXPECT_EQ(listBody, list);
    EXPECT_EQ(listError, "");
    // The version text keeps its three seconds in all.
    EXPECT_EQ(asVersion.get().second, "[28:Timeout was reached]");
    EXPECT_EQ(stalled.get().second, "[28:Timeout was reached]");
    EXPECT_EQ(dripping.get().second, "[28:Timeout was reached]");
}

// The extra CA bundle is read again when it appears or changes after the first request.
TEST_F(HostilePeerTest, CaBundleThatAppearsOrChangesLaterIsRead) {
    ServerOptions options;
    options.https = true;
    ContentServer server(options);
    server.WriteContentFile("f.txt", "secret");
    const std::string url = server.SignedUrl("/f.txt");
    const auto& certs = kelvane_test::TestCertificates::Get();
    const TempDir folder;
    const std::string bundle = folder / "ca.pem";
    kelvane_test::SetEnvironment("KELVANE_CA_BUNDLE", bundle.c_str());
    const std::string refused = "[60:SSL peer certificate or SSH remote key was not OK]";
    auto get = [&] {
        CHttpClient client;
        const std::string body = client.Get(url);
        return body.empty() ? client.LastErrorText() : body;
    };
    auto place = [&](const std::string& source) {
        // Written beside the bundle and renamed over it, as a package manager replaces it.
        fs::copy_file(source, folder / "next.pem", fs::copy_options::overwrite_existing);
        fs::rename(folder / "next.pem", bundle);
    };

    EXPECT_EQ(get(), refused) << "no bundle yet";
    place(certs.caFile);
    EXPECT_EQ(get(), "secret") << "the bundle appeared";
    place(certs.otherCaFile);
    EXPECT_EQ(get(), refused) << "the bundle now holds another CA";
    // Rewritten in place: the size differs, so the change is seen without a new file.
    {
        std::ofstream out(bundle, std::ios::trunc | std::ios::binary);
        out << kelvane_test::ReadWholeFile(certs.caFile) << "\n\n";
    }
    EXPECT_EQ(get(), "secret") << "the bundle was rewritten in place";
    fs::remove(bundle);
    EXPECT_EQ(get(), refused) << "the bundle is gone";
}
