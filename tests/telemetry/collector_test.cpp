/*
 * Tests how received datagrams are sorted and shown, first by calling collector::ReadDatagram and
 * PrintableText directly, then by running the collector program and reading its standard output.
 * The tests that send datagrams follow one path: StartCollector finds a loopback address the
 * program can listen on, datagrams go to that address on kCollectorPort, and Line() returns what
 * was printed. Lines have to be read in the order they are printed, because a header line comes
 * before the text it describes. Wait() comes last, since the program ends by itself only once the
 * number of records given with --count has arrived.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/udp_socket.h"
#include "telemetry/datagram_codec.h"
#include "telemetry/record_json.h"
#include "telemetry/reporter.h"
#include "telemetry/window_event.h"
#include "tests/support_server/test_server.h"
#include "tests/telemetry/collector_process.h"
#include "tools/collector/datagram_reader.h"

namespace {

// A collector on a loopback address of its own (a busy address makes it exit, so the next is
// tried); null when none is free.
std::unique_ptr<CollectorProcess> StartCollector(std::vector<std::string> args,
                                                 std::string& address, int first) {
    // The callers pass 180 and 201, so the two tests begin their search at different addresses.
    for (int n = first; n <= 254; ++n) {
        address = "127.0.3." + std::to_string(n);
        std::vector<std::string> all = {"--host", address};
        all.insert(all.end(), args.begin(), args.end());
        auto collector = std::make_unique<CollectorProcess>(all);
        // A collector that exits early prints no such line, so Line() gives an empty string and
        // the next address is tried. The failed attempt is destroyed at the end of its pass, which
        // also waits for its process. On success `address` holds the address to send to.
        if (collector->Line() == "kelvane-collector listening on " + address + ":39600")
            return collector;
    }
    return nullptr;
}

// Compresses the text whether or not it is JSON, which is how the tests get bad content past the
// zlib check. Compression also makes long text fit: 200,006 bytes would exceed the 65,507 that one
// UDP datagram over IPv4 can carry. A failed ASSERT leaves only this helper, not the calling test.
void SendCompressed(const std::string& address, const std::string& text) {
    std::string datagram;
    ASSERT_TRUE(tn_reporter::CompressRecord(text, datagram));
    platform::SocketHandle raw = platform::CreateIpv4Socket(platform::SocketKind::Datagram);
    platform::Ipv4SocketAddress to;
    to.family = platform::kFamilyIpv4;
    to.port = platform::HostToNetworkPort(tn_reporter::kCollectorPort);
    to.address = platform::ResolveIpv4(address);
    EXPECT_EQ(platform::SendDatagram(raw, datagram.data(), datagram.size(), to),
              static_cast<long>(datagram.size()));
    platform::CloseSocket(raw);
}

}  // namespace

TEST(CollectorReader, SortsDatagramsIntoRejectedNotARecordAndRecord) {
    using Kind = collector::DatagramReading::Kind;
    // EXPECT, because ASSERT works only in a function that returns void.
    const auto compressed = [](const std::string& text) {
        std::string datagram;
        EXPECT_TRUE(tn_reporter::CompressRecord(text, datagram));
        return datagram;
    };
    // The record object is itself one level, so kMaxRecordDepth - 1 arrays just reach the limit:
    // 15 arrays and the object make the 16 levels named in the expected reason. The "one level too
    // deep" case wraps one more array around the same text.
    std::string nested;
    for (int i = 0; i < tn_reporter::kMaxRecordDepth - 1; ++i) nested += "[";
    nested += "1";
    for (int i = 0; i < tn_reporter::kMaxRecordDepth - 1; ++i) nested += "]";
    // 500,000 bytes of objects that are opened and never closed. The expected reason is the depth,
    // not the missing end, so the limit has to apply during parsing.
    std::string deepObjects;
    for (int i = 0; i < 100000; ++i) deepObjects += "{\"a\":";
    // Rejected stands for bytes that do not inflate, NotARecord for text that inflates but is no
    // acceptable JSON object. `line` is the record as compact JSON, and empty for the other two
    // kinds.
    struct Case {
        const char* name;
        std::string datagram;
        Kind kind;
        std::string reason;  // a part of it
        std::string line;
    } cases[] = {
        {"record", compressed("{\n    \"a\": \"x\",\n    \"n\": 3\n}"), Kind::Record, "",
         "{\"a\":\"x\",\"n\":3}"},
        // Found by the fuzzer: numbers keep their text, however long.
        {"long number", compressed("{\"n\": 777000000000000000000000671451503413923384}"),
         Kind::Record, "", "{\"n\":777000000000000000000000671451503413923384}"},
        {"fraction and exponent", compressed("{\"n\": -0.5e-7}"), Kind::Record, "",
         "{\"n\":-0.5e-7}"},
        {"nested to the limit", compressed("{\"a\": " + nested + "}"), Kind::Record, "",
         "{\"a\":" + nested + "}"},
        {"200,000 brackets", compressed(std::string(200000, '[')), Kind::NotARecord,
         "not a JSON object", ""},
        {"200,000 brackets in a record", compressed("{\"a\": " + std::string(200000, '[')),
         Kind::NotARecord, "nested deeper than 16 levels", ""},
        {"one level too deep", compressed("{\"a\": [" + nested + "]}"), Kind::NotARecord,
         "nested deeper than 16 levels", ""},
        {"deep objects", compressed(deepObjects), Kind::NotARecord, "nested deeper", ""},
        {"an array", compressed("[1, 2]"), Kind::NotARecord, "not a JSON object", ""},
        {"a number", compressed("7"), Kind::NotARecord, "not a JSON object", ""},
        {"cut short", compressed("{\"a\":"), Kind::NotARecord, "offset", ""},
        {"trailing text", compressed("{} {}"), Kind::NotARecord, "offset", ""},
        {"NUL inside", compressed(std::string("{}\0{\"a\":1}", 10)), Kind::NotARecord, "NUL", ""},
        {"not UTF-8", compressed("{\"a\": \"\xff\"}"), Kind::NotARecord, "offset", ""},
        // Found by the fuzzer: the reader took the bytes a lead byte announces past the end.
        {"UTF-8 cut at the end", compressed("{\"a\": \"" + std::string(40, '7') + "\xf3"),
         Kind::NotARecord, "offset", ""},
        // Found by the fuzzer: half a surrogate pair decodes to bytes that are not UTF-8.
        {"half a surrogate pair", compressed("{\"a\": \"x\\uDDDDy\"}"), Kind::NotARecord,
         "half a surrogate pair", ""},
        {"half a pair in a key", compressed("{\"\\uD800\": 1}"), Kind::NotARecord, "offset", ""},
        {"whole pair", compressed("{\"a\": \"\\uD83D\\uDE00\"}"), Kind::Record, "",
         "{\"a\":\"\xF0\x9F\x98\x80\"}"},
        {"terminal escape", compressed("\x1b]0;owned\x07"), Kind::NotARecord, "offset", ""},
        {"not zlib", "hello", Kind::Rejected, "not a zlib stream", ""},
        {"empty", "", Kind::Rejected, "cut short", ""},
    };
    for (const auto& c : cases) {
        const auto reading = collector::ReadDatagram(c.datagram);
        EXPECT_EQ(reading.kind, c.kind) << c.name;
        // Searching for an empty string succeeds at position 0, so this check says nothing about
        // the reason in the Record cases.
        EXPECT_NE(reading.reason.find(c.reason), std::string::npos)
            << c.name << ": " << reading.reason;
        EXPECT_EQ(reading.line, c.line) << c.name;
    }
}

TEST(CollectorReader, PrintableTextEscapesEveryControlButTheLineFeed) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"{\n    \"a\": 1\n}", "{\n    \"a\": 1\n}"},
        {"\x1b]0;owned\x07", "\\x1b]0;owned\\x07"},
        {"a\rb\tc", "a\\rb\\tc"},
        {std::string("\0\x7f", 2), "\\x00\\x7f"},
        // C1 controls (U+009B opens a control sequence on some terminals), then text that stays.
        {"\xc2\x9b"
         "2J",
         "\\u009b2J"},
        {"\xc2\xa0\xe5\x90\x8d\xf0\x9f\x98\x80", "\xc2\xa0\xe5\x90\x8d\xf0\x9f\x98\x80"},
        // Bytes that are not UTF-8: stray, overlong, surrogate, cut short.
        {"\xff\xc0\x80\xed\xa0\x80\xe5\x90", "\\xff\\xc0\\x80\\xed\\xa0\\x80\\xe5\\x90"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(collector::PrintableText(in), out) << out;
}

// Hostile datagrams: a stack-deep one, raw terminal controls, JSON that is no record. The
// collector survives them, prints them escaped, and counts only the record that follows.
TEST(Collector, HostileDatagramsNeitherEndNorDriveIt) {
    std::string address;
    auto collector = StartCollector({"--count", "1"}, address, 180);
    ASSERT_TRUE(collector) << "no free loopback address for the collector";

    // Six characters and 200,000 brackets give the 200006 bytes that the header line must report.
    const std::string deep = "{\"a\": " + std::string(200000, '[');
    SendCompressed(address, deep);
    std::string header = collector->Line();
    EXPECT_NE(header.find("=== datagram 1 "), std::string::npos) << header;
    EXPECT_NE(header.find("not a record (nested deeper than 16 levels), 200006 bytes of text"),
              std::string::npos)
        << header;
    // Nothing in this text needs escaping, so it comes back unchanged as a single line.
    EXPECT_EQ(collector->Line(), deep);

    // The carriage return must come out as a backslash and an r; printed raw, it would let "gone"
    // overwrite the start of the line on a terminal.
    SendCompressed(address, "\x1b]0;owned\x07\rgone");
    header = collector->Line();
    EXPECT_NE(header.find("=== datagram 2 "), std::string::npos) << header;
    EXPECT_NE(header.find("not a record"), std::string::npos) << header;
    EXPECT_EQ(collector->Line(), "\\x1b]0;owned\\x07\\rgone");

    // Well-formed JSON, refused only because its top level is an array.
    SendCompressed(address, "[\"steam_downloader_launch\"]");
    header = collector->Line();
    EXPECT_NE(header.find("not a record (not a JSON object)"), std::string::npos) << header;
    EXPECT_EQ(collector->Line(), "[\"steam_downloader_launch\"]");

    // Valid JSON may carry a raw C1 control inside a string; it is printed escaped.
    SendCompressed(address,
                   "{\n    \"x\": \"a\xc2\x9b"
                   "b\"\n}");
    // Records are numbered apart from the other datagrams: this is the fourth one sent, yet record
    // 1. Its text keeps the line breaks it was sent with, so the body takes three Line() calls.
    header = collector->Line();
    EXPECT_NE(header.find("=== record 1 "), std::string::npos) << header;
    EXPECT_EQ(collector->Line(), "{");
    EXPECT_EQ(collector->Line(), "    \"x\": \"a\\u009bb\"");
    EXPECT_EQ(collector->Line(), "}");
    // The one record was the count.
    EXPECT_EQ(collector->Wait(), 0);
}

TEST(Collector, PrintsEachRecordAndRejectsWhatIsNotZlib) {
    kelvane_test::TempDir dir;
    const std::string outFile = dir / "records.jsonl";
    std::string address;
    auto collector = StartCollector({"--out", outFile, "--count", "2"}, address, 201);
    ASSERT_TRUE(collector) << "no free loopback address for the collector";

    // Foreign datagrams first: the collector says so and keeps listening.
    platform::SocketHandle raw = platform::CreateIpv4Socket(platform::SocketKind::Datagram);
    platform::Ipv4SocketAddress to;
    to.family = platform::kFamilyIpv4;
    to.port = platform::HostToNetworkPort(tn_reporter::kCollectorPort);
    to.address = platform::ResolveIpv4(address);
    ASSERT_EQ(platform::SendDatagram(raw, "hello", 5, to), 5);
    std::string partial;
    ASSERT_TRUE(tn_reporter::CompressRecord("{\"a\": 1}", partial));
    // The last byte belongs to the checksum that closes a zlib stream, so the compressed data is
    // complete here and the stream still has to be refused.
    partial.pop_back();
    ASSERT_GT(platform::SendDatagram(raw, partial.data(), partial.size(), to), 0);
    platform::CloseSocket(raw);
    // A rejected datagram prints one line and no text, so the following Line() already belongs to
    // the second datagram.
    const std::string rejected = collector->Line();
    EXPECT_NE(rejected.find("rejected"), std::string::npos) << rejected;
    EXPECT_NE(rejected.find("not a zlib stream"), std::string::npos) << rejected;
    const std::string cut = collector->Line();
    EXPECT_NE(cut.find("rejected"), std::string::npos) << cut;

    tn_reporter::UdpReporter reporter(tn_reporter::kCollectorPort, address);
    reporter.StartUploader();
    tn_reporter::ReportWindowEvent(&reporter, u"steam_downloader_launch");
    tn_reporter::ReportWindowEvent(&reporter, u"steam_downloader_launch_btn_click", u"acc");
    // The records must appear in the order in which the events were reported.
    for (const char* id : {"steam_downloader_launch", "steam_downloader_launch_btn_click"}) {
        const std::string header = collector->Line();
        EXPECT_NE(header.find("=== record"), std::string::npos) << header;
        EXPECT_EQ(collector->Line(), "{");
        std::string body;
        // Line() returns an empty string at end of output or after its timeout, and would go on
        // doing so; without the ASSERT this loop would then never reach "}".
        for (std::string line = collector->Line(); line != "}"; line = collector->Line()) {
            ASSERT_FALSE(line.empty()) << "record text ended early";
            body += line + "\n";
        }
        // The closing quote matters: without it, "steam_downloader_launch" would also match the
        // longer button-click id.
        EXPECT_NE(body.find(std::string("\"x_event_id\": \"") + id + "\""), std::string::npos)
            << body;
    }
    EXPECT_EQ(collector->Wait(), 0);
    // Read after Wait(), when the collector has ended and writes no more. Four datagrams were sent
    // but two lines are expected, as rejected ones leave nothing in the file. The file holds
    // compact JSON, hence no space after the colon in the searches below, unlike in the printed
    // text.
    std::ifstream in(outFile);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("\"x_event_id\":\"steam_downloader_launch\""), std::string::npos);
    EXPECT_NE(lines[1].find("\"x_source\":\"acc\""), std::string::npos);
}

// Exit status 2 is expected for a port above 65535, a port that is no number, an unknown option
// and an option without its value.
TEST(Collector, RefusesBadOptions) {
    for (std::vector<std::string> args :
         {std::vector<std::string>{"--port", "70000"}, {"--port", "x"}, {"--bogus"}, {"--host"}}) {
        CollectorProcess collector(args);
        EXPECT_EQ(collector.Wait(), 2) << args[0];
    }
}
