// The collector's reading of one datagram, and of the same bytes once compressed so that the
// fuzzer reaches the JSON reader as easily as zlib: nothing printed can drive a terminal, and
// a record's one-line form is itself a record.
#include <string>

#include "fuzz_check.h"
#include "telemetry/datagram_codec.h"
#include "telemetry/record_json.h"
#include "tools/collector/datagram_reader.h"

namespace {

void CheckPrintable(const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        FUZZ_CHECK(c == '\n' || c >= 0x20);
        FUZZ_CHECK(c != 0x7F);
        // No C1 control in its UTF-8 form (C2 80 to C2 9F).
        if (c == 0xC2 && i + 1 < text.size())
            FUZZ_CHECK(static_cast<unsigned char>(text[i + 1]) >= 0xA0);
    }
}

void Check(const std::string& datagram) {
    const collector::DatagramReading reading = collector::ReadDatagram(datagram);
    using Kind = collector::DatagramReading::Kind;
    if (reading.kind == Kind::Rejected) {
        FUZZ_CHECK(!reading.reason.empty());
        return;
    }
    FUZZ_CHECK(reading.text.size() <= tn_reporter::kMaxRecordText);
    CheckPrintable(collector::PrintableText(reading.text));
    if (reading.kind == Kind::NotARecord) {
        FUZZ_CHECK(!reading.reason.empty());
        return;
    }
    FUZZ_CHECK(!reading.line.empty() && reading.line.front() == '{');
    for (const char c : reading.line) FUZZ_CHECK(c != '\n');
    std::string again;
    FUZZ_CHECK(tn_reporter::CompactRecord(reading.line, again));
    FUZZ_CHECK(again == reading.line);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    Check(bytes);
    std::string compressed;
    FUZZ_CHECK(tn_reporter::CompressRecord(bytes, compressed));
    Check(compressed);
    return 0;
}
