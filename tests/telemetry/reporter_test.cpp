/*
 * Drives UdpReporter over real loopback sockets: a test raises records, the reporter's worker
 * thread sends them, and a LoopbackCollector receives them for comparison. Records may be raised
 * before StartUploader and are then sent once the worker runs. Where nothing should arrive, a test
 * waits only 100 or 200 ms for silence; expected records get a wait of seconds, so a slow machine
 * does not fail them.
 */
#include "telemetry/reporter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "platform/system.h"
#include "telemetry/datagram_codec.h"
#include "telemetry/record_json.h"
#include "telemetry/window_event.h"
#include "tests/support_server/test_server.h"
#include "tests/telemetry/debug_output_capture.h"
#include "tests/telemetry/loopback_collector.h"

using tn_reporter::IntegerMembers;
using tn_reporter::StringMembers;
using tn_reporter::UdpReporter;

namespace {

// Gives each test a collector that is listening before any reporter exists. A failed bind is fatal
// in SetUp, so gtest skips the test body.
class ReporterTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(collector_.Bind(tn_reporter::kCollectorPort)); }

    // The caller owns the reporter. Held in a test body, it is destroyed before the fixture, so
    // collector_ is still open while the reporter shuts down.
    std::unique_ptr<UdpReporter> StartedReporter() {
        auto reporter =
            std::make_unique<UdpReporter>(tn_reporter::kCollectorPort, collector_.Address());
        // EXPECT, not ASSERT: gtest's fatal assertions return without a value and do not compile
        // in a function that returns one.
        EXPECT_EQ(reporter->Error(), tn_reporter::kInitOk);
        reporter->StartUploader();
        return reporter;
    }

    LoopbackCollector collector_;
};

}  // namespace

TEST_F(ReporterTest, DatagramInflatesToExactlyTheRecordText) {
    auto reporter = StartedReporter();
    const StringMembers strings = {{u"_x", u"tarnic_event_track"}, {u"x_source", u"acc"}};
    const IntegerMembers integers = {{u"n", 5}};
    reporter->Report(integers, strings);
    auto datagram = collector_.Next();
    ASSERT_TRUE(datagram);
    // A bare zlib stream: the header of the default level and nothing before it.
    ASSERT_GE(datagram->size(), 6u);
    // Read as one number, 0x789C is 30876, or 996 times 31; a zlib header must be a multiple of
    // 31.
    EXPECT_EQ(static_cast<unsigned char>((*datagram)[0]), 0x78);
    EXPECT_EQ(static_cast<unsigned char>((*datagram)[1]), 0x9C);
    std::string text;
    std::string reason;
    ASSERT_TRUE(tn_reporter::InflateDatagram(*datagram, text, reason)) << reason;
    // Member order inside a group is free, so compare the members.
    const RecordMembers got = ParseRecordLayout(text);
    // This has to come before the comparison: a failed parse leaves members empty, and two failed
    // parses would compare equal.
    ASSERT_TRUE(got.ok) << got.problem;
    EXPECT_EQ(got.members,
              ParseRecordLayout(tn_reporter::FormatRecord(&strings, &integers)).members);
}

TEST_F(ReporterTest, WindowEventHasItsExactMembers) {
    auto reporter = StartedReporter();
    const struct {
        const char16_t* eventId;
        const char16_t* source;
        // Values are JSON text as ParseRecordLayout returns it, so strings carry their quotation
        // marks. A null source must leave x_source out altogether, hence two members in the first
        // case and three in the second.
        std::map<std::string, std::string> members;
    } cases[] = {
        {u"steam_downloader_launch",
         nullptr,
         {{"_x", "\"tarnic_event_track\""}, {"x_event_id", "\"steam_downloader_launch\""}}},
        {u"steam_downloader_launch_btn_click",
         u"start game",
         {{"_x", "\"tarnic_event_track\""},
          {"x_event_id", "\"steam_downloader_launch_btn_click\""},
          {"x_source", "\"start game\""}}},
    };
    for (const auto& c : cases) {
        tn_reporter::ReportWindowEvent(reporter.get(), c.eventId, c.source);
        // Each event is received before the next is raised, which ties the datagram to its case.
        auto text = collector_.NextRecord();
        ASSERT_TRUE(text);
        const RecordMembers r = ParseRecordLayout(*text);
        ASSERT_TRUE(r.ok) << r.problem << "\n" << *text;
        EXPECT_EQ(r.members, c.members);
    }
}

TEST_F(ReporterTest, WindowEventFillersAddToTheFamilyMember) {
    auto reporter = StartedReporter();
    // Neither filler sets _x, yet it is expected below, so ReportWindowEvent must supply that
    // member itself.
    tn_reporter::ReportWindowEvent(
        reporter.get(), [](IntegerMembers& i) { i[u"count"] = 2; },
        [](StringMembers& s) { s[u"x_event_id"] = u"custom"; });
    auto text = collector_.NextRecord();
    ASSERT_TRUE(text);
    const RecordMembers r = ParseRecordLayout(*text);
    ASSERT_TRUE(r.ok) << r.problem;
    const std::map<std::string, std::string> expected = {
        {"_x", "\"tarnic_event_track\""}, {"x_event_id", "\"custom\""}, {"count", "2"}};
    EXPECT_EQ(r.members, expected);
    tn_reporter::ReportWindowEvent(nullptr, u"steam_downloader_launch");  // no reporter: skipped
}

// Records queued before the worker starts meet it all at once, the hardest case for keeping
// records apart.
TEST_F(ReporterTest, EachShapeOfRecordIsOneDatagram) {
    // Built directly, since StartedReporter would start the worker before the records are queued.
    UdpReporter reporter(tn_reporter::kCollectorPort, collector_.Address());
    const StringMembers s1 = {{u"which", u"strings only"}};
    const IntegerMembers i2 = {{u"which", 2}};
    const StringMembers s3 = {{u"which", u"both"}};
    const IntegerMembers i3 = {{u"n", 3}};
    const StringMembers s4 = {{u"which", u"strings again"}};
    reporter.Report({}, s1);
    reporter.Report(i2, {});
    reporter.Report(i3, s3);
    reporter.Report({}, {});  // nothing to send
    reporter.Report({}, s4);
    reporter.StartUploader();
    // Five Report calls make four datagrams, as the empty one has no entry here. An empty group is
    // expected to read as if it were absent, hence the null pointers.
    const std::string expected[] = {
        tn_reporter::FormatRecord(&s1, nullptr),
        tn_reporter::FormatRecord(nullptr, &i2),
        tn_reporter::FormatRecord(&s3, &i3),
        tn_reporter::FormatRecord(&s4, nullptr),
    };
    // Whole texts are compared in the order they were queued, so this also requires first-in,
    // first-out sending.
    for (const auto& e : expected) {
        auto text = collector_.NextRecord();
        ASSERT_TRUE(text);
        EXPECT_EQ(*text, e);
    }
    EXPECT_FALSE(collector_.Next(200)) << "an extra datagram arrived";
}

TEST_F(ReporterTest, WindowAndDownloadReportersNeverShareADatagram) {
    auto window = StartedReporter();
    auto manager = StartedReporter();
    // A second thread raises download records while this one raises window events, so the two
    // reporters are busy at the same time and a mix-up has a chance to show.
    std::thread raiser([&] {
        for (int n = 0; n < 20; ++n) manager->Report({{u"game_id", 24197}}, {});
    });
    for (int n = 0; n < 20; ++n) tn_reporter::ReportWindowEvent(window.get(), u"w");
    raiser.join();
    int windowRecords = 0;
    int downloadRecords = 0;
    // The two senders may interleave in any order, so 20 and 20 records are sorted by content
    // instead of by position.
    for (int n = 0; n < 40; ++n) {
        auto text = collector_.NextRecord();
        ASSERT_TRUE(text) << "datagram " << n << " missing";
        const RecordMembers r = ParseRecordLayout(*text);
        ASSERT_TRUE(r.ok) << r.problem;
        // Only window events carry _x. With no source given they have exactly _x and x_event_id,
        // and a download record has game_id alone; a game_id that strayed into a window event
        // would make 3 members.
        if (r.members.count("_x")) {
            EXPECT_EQ(r.members.size(), 2u) << *text;
            ++windowRecords;
        } else {
            EXPECT_EQ(r.members.size(), 1u) << *text;
            ++downloadRecords;
        }
    }
    EXPECT_EQ(windowRecords, 20);
    EXPECT_EQ(downloadRecords, 20);
}

TEST_F(ReporterTest, DestroyingRightAfterReportStillSendsThatRecord) {
    const StringMembers strings = {{u"_x", u"last words"}};
    // How far the worker has got when destruction begins depends on thread timing, so a single
    // round would prove little.
    for (int round = 0; round < 20; ++round) {
        StartedReporter()->Report({}, strings);  // destroyed at the end of the statement
        auto text = collector_.NextRecord(2000);
        ASSERT_TRUE(text) << "round " << round;
        EXPECT_EQ(*text, tn_reporter::FormatRecord(&strings, nullptr));
    }
}

TEST_F(ReporterTest, CollectorHostComesFromTheSetting) {
    kelvane_test::SetEnvironment("KELVANE_COLLECTOR_HOST", collector_.Address());
    UdpReporter reporter(tn_reporter::kCollectorPort);
    // Unset before the checks: the host must have been taken during construction, and the setting
    // must not leak into later tests in this process.
    kelvane_test::UnsetEnvironment("KELVANE_COLLECTOR_HOST");
    EXPECT_EQ(reporter.Host(), collector_.Address());
    reporter.StartUploader();
    reporter.Report({{u"n", 1}}, {});
    EXPECT_TRUE(collector_.NextRecord());
}

TEST(Reporter, UnresolvableHostStartsAndLogsEverySendError) {
    // Declared outside the block so that it outlives the reporter and catches output until the
    // worker is gone.
    DebugOutputCapture capture;
    {
        // An empty name fails the lookup without asking any name server.
        UdpReporter reporter(tn_reporter::kCollectorPort, "");
        EXPECT_EQ(reporter.Error(), tn_reporter::kInitOk);
        // A failed lookup is not an init failure: Error stays kInitOk and address 0 marks the host
        // as unresolved, so the trouble shows only when sending.
        EXPECT_EQ(reporter.Destination().address, 0u);
        reporter.StartUploader();
        const std::string expected =
            "TN_ES 上报zlib数据sendto错误,err:" + std::to_string(AddressNotAvailableError()) + "\n";
        // Counts the expected message by searching the whole captured text again on each call;
        // moving on by one position after a match keeps the search from finding the same one
        // twice.
        auto errorsLogged = [&] {
            const std::string text = capture.Text();
            size_t count = 0;
            for (size_t at = text.find(expected); at != std::string::npos;
                 at = text.find(expected, at + 1)) {
                ++count;
            }
            return count;
        };
        // One record at a time: the worker logs each failure before the next is raised.
        for (size_t n = 1; n <= 3; ++n) {
            reporter.Report({{u"n", 1}}, {});
            // Polls up to 500 times at 10 ms, about 5 seconds. The exact count afterwards also
            // catches a failure that was logged twice.
            for (int wait = 0; wait < 500 && errorsLogged() < n; ++wait) platform::SleepMs(10);
            EXPECT_EQ(errorsLogged(), n) << capture.Text();
        }
    }
    // Output goes back to its usual place before the final check; the captured text can still be
    // read afterwards.
    capture.Restore();
    EXPECT_NE(capture.Text().find("TN_ES 上报采用zlib压缩"), std::string::npos);
}

TEST_F(ReporterTest, PortsDecideTheDatagram) {
    // 39500 and 39700 are switched off; any port but the collector's gets the plain text.
    LoopbackCollector plain;
    // Port 0 lets the system choose, and plain.Port() below tells the reporter which port that
    // was.
    ASSERT_TRUE(plain.Bind(0));
    const StringMembers strings = {{u"_x", u"p"}};
    for (uint16_t port : {uint16_t{39500}, uint16_t{39700}}) {
        LoopbackCollector silent;
        // The collector listens on the very port under test, so silence means that nothing was
        // sent, not that it went elsewhere.
        ASSERT_TRUE(silent.Bind(port));
        {
            UdpReporter reporter(port, silent.Address());
            reporter.StartUploader();
            reporter.Report({}, strings);
        }  // joined: the record has been handled
        EXPECT_FALSE(silent.Next(200)) << "port " << port;
    }
    {
        UdpReporter reporter(plain.Port(), plain.Address());
        reporter.StartUploader();
        reporter.Report({}, strings);
    }
    // Next, not NextRecord, because this datagram is uncompressed and inflating it would fail the
    // test. It has been waiting in the socket since before the reporter was destroyed.
    auto datagram = plain.Next();
    ASSERT_TRUE(datagram);
    EXPECT_EQ(*datagram, tn_reporter::FormatRecord(&strings, nullptr));
}

// The other cause, a process out of descriptors, is in reporter_descriptors_test.cpp (Linux).
TEST_F(ReporterTest, InitFailuresLeaveReportHarmless) {
    // An unknown transport.
    {
        UdpReporter reporter(tn_reporter::kCollectorPort, collector_.Address());
        // The same constructor arguments give kInitOk in the other tests, so the error checked
        // next comes from this second Init.
        reporter.Init(7);
        EXPECT_EQ(reporter.Error(), tn_reporter::kInitUnknownTransport);
        reporter.StartUploader();
        reporter.Report({{u"n", 1}}, {{u"s", u"t"}});
    }
    EXPECT_FALSE(collector_.Next(200));
}

TEST_F(ReporterTest, OpenAgainReplacesTheSocketAndFollowsSetHost) {
    LoopbackCollector other;
    // Both collectors use the same port on different 127.0.3.N addresses, so only the host decides
    // which one a record reaches.
    ASSERT_TRUE(other.Bind(tn_reporter::kCollectorPort));
    UdpReporter reporter(tn_reporter::kCollectorPort, collector_.Address());
    reporter.SetHost(other.Address());
    // The new host is set before Open, which has to drop the destination chosen in the
    // constructor.
    reporter.Open();
    ASSERT_EQ(reporter.Error(), tn_reporter::kInitOk);
    reporter.StartUploader();
    reporter.Report({{u"n", 1}}, {});
    EXPECT_TRUE(other.NextRecord());
    // The first collector must stay silent, or the record would have gone to both destinations.
    EXPECT_FALSE(collector_.Next(100));
}
