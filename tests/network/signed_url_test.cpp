// Signed content URLs, the server clock and the content header lines, checked against the
// local content server's own signature check.
#include "network/signed_url.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "network/network_service.h"
#include "platform/calendar.h"
#include "support/md5.h"
#include "tests/support_server/test_server.h"

using kelvane_test::ContentServer;
using kelvane_test::ScopedTimeZone;
using kelvane_test::ServerOptions;

namespace {

class SignedUrlTest : public ::testing::Test {
  protected:
    void SetUp() override { CTNSingleton<CTarnicNetworkService>::Instance(); }
    void TearDown() override {
        for (const char* name : {"KELVANE_TIME_URL", "KELVANE_SIGNING_KEY", "KELVANE_CONTENT_URL",
                                 "KELVANE_REFERER", "KELVANE_CA_BUNDLE"})
            kelvane_test::UnsetEnvironment(name);
    }
};

// The clock the fallback reads. time() is not interchangeable with it: it can still show the
// previous second for a few milliseconds after the precise clock has moved on.
int64_t Now() {
    return platform::CurrentUnixSeconds();
}

// 2024-03-05 11:30:00 UTC and 2024-03-05 20:15:42 UTC.
constexpr int64_t kMorning = 1709638200;
constexpr int64_t kEvening = 1709669742;

}  // namespace

TEST_F(SignedUrlTest, TimestampFollowsTheLocalTimeZone) {
    struct Case {
        const char* zone;
        int64_t when;
        const char* timestamp;
    } cases[] = {
        {"UTC", kMorning, "202403051130"},
        {"Asia/Shanghai", kMorning, "202403051930"},
        // The date follows the same conversion; seconds are dropped.
        {"UTC", kEvening, "202403052015"},
        {"Asia/Shanghai", kEvening, "202403060415"},
        // Daylight saving counts: New York is on UTC-4 from 10 March 2024.
        {"America/New_York", kMorning, "202403050630"},
        {"America/New_York", kMorning + 10 * 86400, "202403150730"},
    };
    int checked = 0;
    for (const auto& c : cases) {
        ScopedTimeZone zone(c.zone);
        if (!zone.Active()) continue;
        EXPECT_EQ(ContentUrlTimestamp(c.when), c.timestamp) << c.zone << " " << c.when;
        ++checked;
    }
    EXPECT_GT(checked, 0) << "no case is in this process's time zone";
}

TEST_F(SignedUrlTest, SignsWithTheServerTimeInLocalTime) {
    ServerOptions options;
    options.timeFixed = kMorning;
    ContentServer clock(options);
    clock.ExportSettings();
    kelvane_test::SetEnvironment("KELVANE_SIGNING_KEY", "K3lvaneSigningKey12345");
    size_t signedUrls = 0;
    for (const char* zoneName : {"UTC", "Asia/Shanghai"}) {
        ScopedTimeZone zone(zoneName);
        if (!zone.Active()) continue;
        ++signedUrls;
        const std::string ts = std::string(zoneName) == "UTC" ? "202403051130" : "202403051930";
        const std::string path = "/version/24197.txt";
        EXPECT_EQ(
            SignContentUrl("http://cdn.test", path),
            "http://cdn.test/" + ts + "/" + Md5Hex("K3lvaneSigningKey12345" + ts + path) + path);
    }
    ASSERT_GT(signedUrls, 0u) << "no case is in this process's time zone";
    // Every signature asks the endpoint again: nothing is cached.
    EXPECT_EQ(clock.WaitForLog(signedUrls).size(), signedUrls);
}

TEST_F(SignedUrlTest, ServerAcceptsExactlyWhatIsSigned) {
    ContentServer server;
    server.ExportSettings();
    server.Publish("24197", "1.0", {{"Steam/a b.txt", "spaced"}, {"v.txt", "v"}});
    const std::string base = server.BaseUrl();
    auto& service = *CTNSingleton<CTarnicNetworkService>::Instance();
    std::string error;
    const auto headers = MakeContentHeaderLines();

    const std::string good = SignContentUrl(base, "/24197/1.0/Steam/a%20b.txt");
    EXPECT_EQ(service.FetchText(good, headers, error), "spaced");
    EXPECT_EQ(error, "");
    EXPECT_EQ(service.FetchText(SignContentUrl(base, "/version/24197.txt"), headers, error), "1.0");

    const std::string changed =
        good.substr(0, good.size() - std::string("a%20b.txt").size()) + "v.txt";
    EXPECT_EQ(service.FetchText(changed, headers, error), "");
    EXPECT_EQ(error, "[403:Forbidden]");

    kelvane_test::SetEnvironment("KELVANE_SIGNING_KEY", "WrongKeyWrongKey123456");
    EXPECT_EQ(service.FetchText(SignContentUrl(base, "/24197/1.0/v.txt"), headers, error), "");
    EXPECT_EQ(error, "[403:Forbidden]");

    // Three signatures cost three time requests; the log is written as answers go out, so
    // its order across connections is not fixed.
    auto log = server.WaitForLog(7);
    ASSERT_EQ(log.size(), 7u);
    std::vector<std::string> failures;
    for (const auto& entry : log)
        if (entry.path != "/api/time") failures.push_back(entry.auth);
    std::sort(failures.begin(), failures.end());
    EXPECT_EQ(failures, (std::vector<std::string>{"", "", "signature", "signature"}));
}

TEST_F(SignedUrlTest, ServerRejectsAnExpiredTimestamp) {
    // The server clock is an hour behind; the content server's TTL is 30 minutes.
    ServerOptions options;
    options.timeOffset = -3600;
    ContentServer server(options);
    server.ExportSettings();
    server.WriteContentFile("f.txt", "x");
    auto& service = *CTNSingleton<CTarnicNetworkService>::Instance();
    std::string error;
    EXPECT_EQ(service.FetchText(SignContentUrl(server.BaseUrl(), "/f.txt"), {}, error), "");
    EXPECT_EQ(error, "[403:Forbidden]");
    const auto log = server.WaitForLog(2);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].auth, "expired");
}

TEST_F(SignedUrlTest, UnusableTimeAnswersFallBackToTheComputerClock) {
    ServerOptions options;
    options.faults = {
        "/t/empty;status=200",
        "/t/not-json;body=the time is now",
        "/t/no-member;body={\"clock\": 1234567890}",
        "/t/zero;body={\"time\": 0}",
        "/t/string;body={\"time\": \"1234567890\"}",
        "/t/fraction;body={\"time\": 1234567890.5}",
        "/t/nearly-next-second;body={\"time\": 1234567890.999}",
        "/t/exponent;body={\"time\": 1.23456789e9}",
        "/t/bool;body={\"time\": true}",
        "/t/too-big;body={\"time\": 18446744073709551615}",
        "/t/array-root;body=[1234567890]",
        // Leniencies of the newer reader that the classic one refuses.
        "/t/trailing-comma;body={\"time\": 1234567890,}",
        "/t/byte-order-mark;body=\xef\xbb\xbf{\"time\": 1234567890}",
        "/t/number-root;body=1234567890",
        "/t/error-status;status=500;body={\"time\": 1234567890}",
        "/t/not-found;status=404",
        "/t/good;body={\"time\": 1234567890}",
    };
    ContentServer server(options);
    const kelvane_test::RefusingPort closed;
    const std::string unreachable = closed.Url("/api/time");
    struct Case {
        std::string url;
        bool fromServer;
    } cases[] = {
        {server.BaseUrl() + "/t/empty", false},
        {server.BaseUrl() + "/t/not-json", false},
        {server.BaseUrl() + "/t/no-member", false},
        {server.BaseUrl() + "/t/zero", false},
        {server.BaseUrl() + "/t/string", false},
        // The seconds of a fractional time are as good as a whole one.
        {server.BaseUrl() + "/t/fraction", true},
        {server.BaseUrl() + "/t/nearly-next-second", true},
        {server.BaseUrl() + "/t/exponent", true},
        {server.BaseUrl() + "/t/bool", false},
        {server.BaseUrl() + "/t/too-big", false},
        {server.BaseUrl() + "/t/array-root", false},
        {server.BaseUrl() + "/t/trailing-comma", false},
        {server.BaseUrl() + "/t/byte-order-mark", false},
        {server.BaseUrl() + "/t/number-root", false},
        {server.BaseUrl() + "/t/error-status", false},
        {server.BaseUrl() + "/t/not-found", false},
        {unreachable, false},
        {server.BaseUrl() + "/t/good", true},
    };
    for (const auto& c : cases) {
        kelvane_test::SetEnvironment("KELVANE_TIME_URL", c.url.c_str());
        const int64_t before = Now();
        const int64_t t = GetServerTime();
        const int64_t after = Now();
        if (c.fromServer) {
            EXPECT_EQ(t, 1234567890) << c.url;
        } else {
            EXPECT_GE(t, before) << c.url;
            EXPECT_LE(t, after) << c.url;
        }
    }
}

TEST_F(SignedUrlTest, UnreachableEndpointStampsTheLocalMinute) {
    const kelvane_test::RefusingPort closed;
    kelvane_test::SetEnvironment("KELVANE_TIME_URL", closed.Url("/api/time").c_str());
    kelvane_test::SetEnvironment("KELVANE_SIGNING_KEY", "abc");
    ScopedTimeZone zone("Asia/Shanghai");
    const int64_t before = Now();
    const std::string url = SignContentUrl("http://h", "/p");
    const int64_t after = Now();
    const std::string ts = url.substr(std::string("http://h/").size(), 12);
    EXPECT_TRUE(ts == ContentUrlTimestamp(before) || ts == ContentUrlTimestamp(after)) << url;
    EXPECT_EQ(url, "http://h/" + ts + "/" + Md5Hex("abc" + ts + "/p") + "/p");
}

TEST_F(SignedUrlTest, HeaderLinesCarryTheRefererSetting) {
    kelvane_test::SetEnvironment("KELVANE_REFERER", "www.referer.test");
    EXPECT_EQ(MakeContentHeaderLines(),
              (std::vector<std::string>{"referer:www.referer.test",
                                        "user-agent:tarnic.exe/6.0 tarnicproxy.exe/1.0"}));
}

// Server times whose stamp would not be twelve digits with a four-digit year from 1970 on fall
// back to the computer's clock; the calendar is never asked for a year it cannot hold.
TEST_F(SignedUrlTest, AbsurdServerTimesFallBackToTheComputerClock) {
    ServerOptions options;
    struct Case {
        const char* zone;
        std::string time;  // the "time" member as the server writes it
        bool fromServer;
        std::string seconds = time;  // the server time it gives, when it is used
    } cases[] = {
        {"UTC", "9223372036854775807", false},   // the largest 64-bit value
        {"UTC", "-9223372036854775808", false},  // the smallest
        {"UTC", "253402300800", false},          // 10000-01-01 00:00 UTC
        {"UTC", "67767987354681600", false},     // a year past what an int holds
        {"UTC", "-1", false},
        {"UTC", "-86400", false},
        {"UTC", "1e300", false},
        // A fraction is cut off; only a whole second from 1970 on makes a stamp.
        {"UTC", "1234567890.25", true, "1234567890"},
        {"UTC", "0.5", false},
        {"UTC", "-0.5", false},
        {"UTC", "9.3e18", false},  // just past the 64-bit range
        {"UTC", "253402300799.9", true, "253402300799"},
        {"UTC", "253402300800.5", false},
        {"UTC", "253402300799", true},  // 9999-12-31 23:59:59 UTC: still four digits
        {"UTC", "1", true},             // 1970-01-01 00:00:01
        // The local zone decides: the same seconds are year 10000 in UTC+14 ...
        {"Pacific/Kiritimati", "253402300799", false},
        // ... and 1969 west of Greenwich.
        {"America/New_York", "3600", false},
        {"Asia/Shanghai", "3600", true},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        options.faults.push_back("/t/" + std::to_string(i) + ";body={\"time\": " + cases[i].time +
                                 "}");
    ContentServer server(options);
    kelvane_test::SetEnvironment("KELVANE_SIGNING_KEY", "abc");
    int checked = 0;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        ScopedTimeZone zone(c.zone);
        if (!zone.Active()) continue;
        ++checked;
        kelvane_test::SetEnvironment("KELVANE_TIME_URL",
                                     (server.BaseUrl() + "/t/" + std::to_string(i)).c_str());
        const int64_t before = Now();
        const int64_t t = GetServerTime();
        const int64_t after = Now();
        if (c.fromServer) {
            EXPECT_EQ(std::to_string(t), c.seconds) << c.zone << " " << c.time;
        } else {
            EXPECT_GE(t, before) << c.zone << " " << c.time;
            EXPECT_LE(t, after) << c.zone << " " << c.time;
        }
        const std::string url = SignContentUrl("http://h", "/p");
        const std::string stamp = url.substr(std::string("http://h/").size(), 12);
        EXPECT_EQ(stamp.find_first_not_of("0123456789"), std::string::npos) << url;
        EXPECT_GE(stamp.substr(0, 4), "1970") << url;
        EXPECT_EQ(url.size(), std::string("http://h/").size() + 12 + 1 + 32 + 2) << url;
    }
    EXPECT_GT(checked, 0) << "no case is in this process's time zone";
}
