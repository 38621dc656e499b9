/*
 * Pins down the exact text FormatRecord writes for string and integer members, and the one-line
 * form CompactRecord makes of it. Small records are compared byte for byte, a large one goes
 * through ParseRecordLayout, and single values go through EncodedValue, which cuts away the frame
 * around them.
 */
#include "telemetry/record_json.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/telemetry/loopback_collector.h"

using tn_reporter::FormatRecord;
using tn_reporter::IntegerMembers;
using tn_reporter::StringMembers;

namespace {

// The JSON text of one string value, as it appears in a one-member record.
std::string EncodedValue(const std::u16string& value) {
    const StringMembers s = {{u"k", value}};
    const std::string text = FormatRecord(&s, nullptr);
    const std::string head = "{\n    \"k\": \"";
    const std::string tail = "\"\n}";
    // The head is compared first, so the text is known to hold at least its 12 characters before
    // the tail's 3 are subtracted from the size. A wrong frame comes back as marked text, which
    // makes the caller's comparison fail and print the whole record.
    if (text.compare(0, head.size(), head) != 0 ||
        text.compare(text.size() - tail.size(), tail.size(), tail) != 0) {
        return "<bad frame: " + text + ">";
    }
    return text.substr(head.size(), text.size() - head.size() - tail.size());
}

}  // namespace

TEST(RecordJson, OneMemberOfEachKindHasTheExactLayout) {
    const StringMembers s = {{u"_x", u"tarnic_event_track"}};
    const IntegerMembers i = {{u"game_id", 24197}};
    // A null pointer stands for an absent group and must leave neither a member nor a stray comma
    // behind.
    EXPECT_EQ(FormatRecord(&s, nullptr), "{\n    \"_x\": \"tarnic_event_track\"\n}");
    EXPECT_EQ(FormatRecord(nullptr, &i), "{\n    \"game_id\": 24197\n}");
    EXPECT_EQ(FormatRecord(&s, &i),
              "{\n    \"_x\": \"tarnic_event_track\",\n    \"game_id\": 24197\n}");
}

TEST(RecordJson, StringMembersComeBeforeIntegersWhateverTheirNumber) {
    StringMembers s;
    IntegerMembers i;
    for (int n = 0; n < 20; ++n) {
        // n from 0 to 19 gives the letters a to t, so the keys are sa to st and ia to it. Sorted
        // by key alone, the integers would come first, and ParseRecordLayout would refuse the
        // string members after them.
        const std::u16string key(1, static_cast<char16_t>(u'a' + n));
        s[u"s" + key] = key;
        i[u"i" + key] = static_cast<uint32_t>(n);
    }
    const RecordMembers r = ParseRecordLayout(FormatRecord(&s, &i));
    ASSERT_TRUE(r.ok) << r.problem;
    EXPECT_EQ(r.members.size(), 40u);
    EXPECT_EQ(r.members.at("sc"), "\"c\"");
    EXPECT_EQ(r.members.at("it"), "19");
}

TEST(RecordJson, IntegersAreUnsignedDecimals) {
    const struct {
        uint32_t value;
        const char* text;
    } cases[] = {{0, "0"}, {7, "7"}, {2147483648u, "2147483648"}, {4294967295u, "4294967295"}};
    for (const auto& c : cases) {
        const IntegerMembers i = {{u"n", c.value}};
        EXPECT_EQ(FormatRecord(nullptr, &i), std::string("{\n    \"n\": ") + c.text + "\n}");
    }
}

TEST(RecordJson, EscapesAndUtf8) {
    const struct {
        std::u16string in;
        std::string out;
    } cases[] = {
        {u"plain", "plain"},
        {u"say \"hi\"", "say \\\"hi\\\""},
        {u"C:\\dir", "C:\\\\dir"},
        {u"a/b", "a/b"},  // the solidus stays as it is
        {u"\b\t\n\f\r", "\\b\\t\\n\\f\\r"},
        {std::u16string(1, u'\0'), "\\u0000"},
        {u"\x01\x1f\x0b", "\\u0001\\u001F\\u000B"},
        {u"\x7f", "\x7f"},
        {u"游戏 é", "\xE6\xB8\xB8\xE6\x88\x8F \xC3\xA9"},  // copied as UTF-8, not \u-escaped
        {u"\U0001F600", "\xF0\x9F\x98\x80"},               // pair combined
        {std::u16string(1, char16_t(0xD83D)) + u"x", "\xEF\xBF\xBDx"},  // lone high surrogate
        {u"x" + std::u16string(1, char16_t(0xDE00)), "x\xEF\xBF\xBD"},  // lone low surrogate
        {u"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EncodedValue(c.in), c.out);
    }
}

TEST(RecordJson, KeysAreConvertedAndEscapedLikeValues) {
    const IntegerMembers i = {{u"名\"字", 1}};
    // Compared as whole text because ParseRecordLayout ends a key at the next quotation mark, even
    // an escaped one.
    EXPECT_EQ(FormatRecord(nullptr, &i), "{\n    \"\xE5\x90\x8D\\\"\xE5\xAD\x97\": 1\n}");
}

TEST(RecordJson, CompactFormKeepsMembersOnOneLine) {
    const StringMembers s = {{u"a", u"x y"}};
    const IntegerMembers i = {{u"n", 3}};
    std::string line;
    ASSERT_TRUE(tn_reporter::CompactRecord(FormatRecord(&s, &i), line));
    // The layout's spaces and line feeds go, but the space inside the string value must survive.
    EXPECT_EQ(line, "{\"a\":\"x y\",\"n\":3}");
    EXPECT_FALSE(tn_reporter::CompactRecord("{\"a\":", line));
}
