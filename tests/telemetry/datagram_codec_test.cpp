/*
 * Checks that InflateDatagram accepts exactly one complete zlib stream of limited size, and
 * otherwise clears its output and gives a reason.
 */
#include "telemetry/datagram_codec.h"

#include <gtest/gtest.h>

#include <string>

TEST(DatagramCodec, InflatesOnlyOneWholeZlibStream) {
    const std::string text = "{\n    \"_x\": \"tarnic_event_track\"\n}";
    std::string good;
    ASSERT_TRUE(tn_reporter::CompressRecord(text, good));
    std::string bomb;
    // One byte over the limit once inflated, while a run of spaces compresses small enough to be
    // sent.
    ASSERT_TRUE(
        tn_reporter::CompressRecord(std::string(tn_reporter::kMaxRecordText + 1, ' '), bomb));
    ASSERT_LT(bomb.size(), 65507u);  // fits one datagram
    // The "damaged" case keeps the two-byte zlib header and overwrites the rest, so the failure
    // comes from the compressed data.
    const struct {
        const char* name;
        std::string datagram;
        bool ok;
        const char* reason;
    } cases[] = {
        {"whole stream", good, true, ""},
        {"plain text", text, false, "not a zlib stream"},
        {"empty", "", false, "cut short"},
        {"cut short", good.substr(0, good.size() - 1), false, "cut short"},
        {"trailing byte", good + "x", false, "after the end"},
        {"damaged", good.substr(0, 2) + std::string(good.size() - 2, '\xff'), false, "not a zlib"},
        {"too large", bomb, false, "more than"},
    };
    for (const auto& c : cases) {
        // Filled beforehand, so that a refused datagram must be seen to empty it.
        std::string out = "stale";
        std::string reason;
        EXPECT_EQ(tn_reporter::InflateDatagram(c.datagram, out, reason), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(out, text);
        } else {
            EXPECT_TRUE(out.empty()) << c.name;
            EXPECT_NE(reason.find(c.reason), std::string::npos) << c.name << ": " << reason;
        }
    }
}
