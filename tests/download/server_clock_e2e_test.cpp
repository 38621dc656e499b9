// Time endpoints whose clock is not the computer's, answering in whole seconds, in fractions or
// with a time no stamp can hold: every signed request of a whole download carries the stamp
// of the server's seconds, or of the computer's clock where the answer is unusable.
#include <gtest/gtest.h>

#include <set>

#include "network/signed_url.h"
#include "platform/calendar.h"
#include "tests/download/download_fixture.h"

using download_test::DownloadWorld;
using download_test::ReportRecorder;
using kelvane_test::ServerOptions;

namespace {

constexpr int32_t kGoose = 28238;

TEST(ServerClockTest, EverySignedRequestIsStampedWithTheServersSeconds) {
    // Twenty minutes behind the computer: far enough for another stamp, close enough that the
    // server still takes it.
    const int64_t serverSeconds = platform::CurrentUnixSeconds() - 20 * 60;
    struct Case {
        const char* name;
        std::string time;  // the "time" member as the endpoint writes it
        bool fromServer;
    };
    const Case cases[] = {
        {"whole seconds", std::to_string(serverSeconds), true},
        {"a fraction", std::to_string(serverSeconds) + ".5", true},
        {"nearly the next second", std::to_string(serverSeconds) + ".999", true},
        {"a fraction before 1970", "-0.5", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServerOptions options;
        options.faults = {"/api/time;body={\"time\": " + c.time + "}"};
        DownloadWorld world(options);
        world.Server().Publish("28238", "1.0", {{"a.bin", "A"}, {"b.bin", "B"}});
        const std::string folder = world.NewInstallFolder();
        ReportRecorder& recorder = world.NewRecorder();
        const int64_t before = platform::CurrentUnixSeconds();
        ASSERT_TRUE(world.Start(kGoose, folder, recorder));
        ASSERT_EQ(recorder.WaitForEnd(), Finished);
        const int64_t after = platform::CurrentUnixSeconds();

        std::set<std::string> expected;
        if (c.fromServer) {
            expected.insert(ContentUrlTimestamp(serverSeconds));
        } else {
            for (int64_t t = before; t <= after; t += 30) expected.insert(ContentUrlTimestamp(t));
            expected.insert(ContentUrlTimestamp(after));
        }
        size_t signedRequests = 0;
        for (const auto& entry : world.SettledLog()) {
            if (download_test::ContentPathOf(entry.path) == entry.path) continue;
            ++signedRequests;
            EXPECT_EQ(expected.count(entry.path.substr(1, 12)), 1u) << entry.path;
            EXPECT_EQ(entry.auth, "") << entry.path;
        }
        // The version, the list and the two files.
        EXPECT_EQ(signedRequests, 4u);
    }
}

}  // namespace
