/*
 * Sends download events through a real UdpReporter to a collector socket inside the test process
 * and checks the JSON members that arrive. The fixture binds the collector first, because the
 * reporter is built with its address. NextMembers then takes one record per report and returns its
 * members as raw JSON text, so strings keep their quotes and numbers have none.
 */
#include "telemetry/download_events.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>

#include "tests/telemetry/loopback_collector.h"

namespace {

using Members = std::map<std::string, std::string>;

class DownloadEventsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(collector_.Bind(tn_reporter::kCollectorPort));
        reporter_ = std::make_unique<tn_reporter::UdpReporter>(tn_reporter::kCollectorPort,
                                                               collector_.Address());
        reporter_->StartUploader();
    }

    // When no record arrives the test is marked failed and an empty map returned; a later at() on
    // that map throws, which also ends the test as a failure.
    Members NextMembers() {
        auto text = collector_.NextRecord();
        if (!text) {
            ADD_FAILURE() << "no record arrived";
            return {};
        }
        const RecordMembers r = ParseRecordLayout(*text);
        EXPECT_TRUE(r.ok) << r.problem << "\n" << *text;
        return r.members;
    }

    LoopbackCollector collector_;
    // Declared after collector_, so it is destroyed first, while the collector still exists.
    std::unique_ptr<tn_reporter::UdpReporter> reporter_;
};

}  // namespace

TEST_F(DownloadEventsTest, BeginCarriesTheTaskIdentity) {
    const struct {
        int32_t type;
        const char* typeText;
    } cases[] = {{0, "\"download\""}, {1, "\"update\""}};
    for (const auto& c : cases) {
        ReportDownloadBegin(reporter_.get(), c.type, 24197, 1766000000);
        const Members expected = {
            {"_x", "\"game_download_status\""},    {"download_event_id", "\"download_begin\""},
            {"download_type", c.typeText},         {"game_id", "24197"},
            {"download_time_begin", "1766000000"},
        };
        // Comparing whole maps also catches a member that is missing or was not expected.
        EXPECT_EQ(NextMembers(), expected);
    }
}

TEST_F(DownloadEventsTest, EndCarriesEveryMember) {
    // Sizes are rounded down to whole KB: 3 MiB + 1023 bytes gives 3072, and 2047 bytes gives 1.
    // The duration of 75 is passed on as given, not worked out from the two times, which lie 90
    // apart.
    ReportDownloadEnd(reporter_.get(), 0, 24197, 1766000000, 1766000090, 75,
                      uint64_t{3} * 1024 * 1024 + 1023, 2047, true,
                      "http://127.0.0.1/24197/1/游戏 目录/a.bin?sign=%2F");
    const Members expected = {
        {"_x", "\"game_download_status\""},
        {"download_event_id", "\"download_end\""},
        {"download_type", "\"download\""},
        {"download_failed_url", "\"http://127.0.0.1/24197/1/游戏 目录/a.bin?sign=%2F\""},
        {"game_id", "24197"},
        {"download_time_begin", "1766000000"},
        {"download_time_end", "1766000090"},
        {"download_time", "75"},
        {"is_download_complete", "1"},
        {"total_file_size_kb", "3072"},
        {"downloaded_file_size_kb", "1"},
    };
    EXPECT_EQ(NextMembers(), expected);
}

TEST_F(DownloadEventsTest, EndOfATaskThatNeverTransferred) {
    ReportDownloadEnd(reporter_.get(), 1, 24197, 100, 100, 0, 0, 0, false, "");
    const Members m = NextMembers();
    EXPECT_EQ(m.at("download_type"), "\"update\"");
    EXPECT_EQ(m.at("download_time"), "0");
    // An empty URL is still sent as a member, holding an empty string.
    EXPECT_EQ(m.at("download_failed_url"), "\"\"");
    EXPECT_EQ(m.at("is_download_complete"), "0");
    EXPECT_EQ(m.at("total_file_size_kb"), "0");
}

TEST_F(DownloadEventsTest, CountsAndTimesKeepTheirLow32Bits) {
    // Bytes are divided by 1024 before the cut to 32 bits: 2^42 - 1024 bytes is 2^32 - 1 KB and
    // stays 4294967295, whereas cutting first would give 4194303. That value also shows the
    // numbers are written as unsigned.
    const struct {
        uint64_t bytes;
        int64_t time;
        const char* kb;
        const char* timeText;
    } cases[] = {
        {1023, 0, "0", "0"},
        {uint64_t{1} << 42, int64_t{1} << 32, "0", "0"},  // 4 TiB wraps to 0 KB
        {(uint64_t{1} << 42) + 5 * 1024, (int64_t{1} << 32) + 100, "5", "100"},
        {(uint64_t{1} << 42) - 1024, 4294967295, "4294967295", "4294967295"},
    };
    for (const auto& c : cases) {
        ReportDownloadEnd(reporter_.get(), 0, 1, c.time, c.time, c.time, c.bytes, c.bytes, false,
                          "");
        const Members m = NextMembers();
        EXPECT_EQ(m.at("total_file_size_kb"), c.kb) << c.bytes;
        EXPECT_EQ(m.at("downloaded_file_size_kb"), c.kb) << c.bytes;
        EXPECT_EQ(m.at("download_time_begin"), c.timeText);
        EXPECT_EQ(m.at("download_time_end"), c.timeText);
        EXPECT_EQ(m.at("download_time"), c.timeText);
    }
}

// Passes if both calls return with a null reporter; no collector is needed.
TEST(DownloadEvents, NoReporterSkipsTheReport) {
    ReportDownloadBegin(nullptr, 0, 1, 2);
    ReportDownloadEnd(nullptr, 0, 1, 2, 3, 4, 5, 6, true, "u");
}
