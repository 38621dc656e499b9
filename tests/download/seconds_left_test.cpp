#include <gtest/gtest.h>

#include "download/game_downloader.h"

namespace {

TEST(SecondsLeftTest, RoundsUpAndNeverWrapsPastTheTotal) {
    struct Case {
        uint64_t total, current, delta;
        int64_t expected;
    };
    const Case cases[] = {
        {1000, 500, 100, 5},  {1000, 950, 100, 1},   // half a second left still shows as one
        {1000, 500, 0, -1},                          // nothing arrived in the last period
        {1000, 1000, 100, 0}, {1000, 1500, 100, 0},  // the server sent more than the list said
        {0, 0, 10, 0},        {uint64_t{1} << 40, 0, 1, int64_t{1} << 40},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GameDownloader::SecondsLeft(c.total, c.current, c.delta), c.expected)
            << c.total << " " << c.current << " " << c.delta;
    }
}

TEST(SpeedSampleTest, ACountThatFallsBackGivesNoSpeedInsteadOfAWrappedOne) {
    EXPECT_EQ(GameDownloader::BytesSince(1000, 5096), 4096u);
    EXPECT_EQ(GameDownloader::BytesSince(1000, 1000), 0u);
    // A file larger than listed: counted at its listed size once done, below the last sample.
    EXPECT_EQ(GameDownloader::BytesSince(5000, 4000), 0u);
}

}  // namespace
