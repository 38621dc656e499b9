/*
 * Judges a datagram and makes received text printable. ReadDatagram inflates, then compacts, and
 * stops at the first step that fails, with the kind set and the reason filled by that step.
 * PrintableText walks its text from left to right and relies on Utf8SequenceAt to tell whole
 * characters from stray bytes.
 */
#include "tools/collector/datagram_reader.h"

#include <cstdint>
#include <cstdio>

#include "telemetry/datagram_codec.h"
#include "telemetry/record_json.h"

namespace collector {
namespace {

void AppendEscape(std::string& out, const char* format, unsigned value) {
    char escape[8];
    std::snprintf(escape, sizeof escape, format, value);
    out += escape;
}

// Length of the well-formed UTF-8 sequence at text[i] (shortest form, no surrogates, at most
// U+10FFFF), or 0 when there is none.
size_t Utf8SequenceAt(std::string_view text, size_t i, uint32_t& code) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    size_t length = 0;
    uint32_t min = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, code = lead & 0x1F, min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, code = lead & 0x0F, min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, code = lead & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text counts as malformed.
    if (i + length > text.size()) return 0;
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(i + k) & 0x3F);
    }
    // `min` catches overlong forms the lead byte lets through: E0 80 80 decodes to 0, below 0x800.
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

}  // namespace

std::string PrintableText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\n' || (c >= 0x20 && c < 0x7F)) {
            out += static_cast<char>(c);
            ++i;
        } else if (c == '\r') {
            out += "\\r", ++i;
        } else if (c == '\t') {
            out += "\\t", ++i;
        } else if (c < 0x80) {
            AppendEscape(out, "\\x%02x", c);
            ++i;
        } else {
            uint32_t code = 0;
            const size_t length = Utf8SequenceAt(text, i, code);
            if (length == 0) {
                AppendEscape(out, "\\x%02x", c);
                // Only the bad byte is consumed, so what follows is still read: C3 41 becomes
                // "\xc3" and then "A".
                ++i;
            } else if (code < 0xA0) {
                AppendEscape(out, "\\u%04x", code);
                i += length;
            } else {
                out.append(text.substr(i, length));
                i += length;
            }
        }
    }
    return out;
}

DatagramReading ReadDatagram(const std::string& datagram) {
    DatagramReading reading;
    if (!tn_reporter::InflateDatagram(datagram, reading.text, reading.reason)) {
        reading.kind = DatagramReading::Kind::Rejected;
        return reading;
    }
    if (!tn_reporter::CompactRecord(reading.text, reading.line, &reading.reason)) {
        reading.kind = DatagramReading::Kind::NotARecord;
        return reading;
    }
    reading.kind = DatagramReading::Kind::Record;
    return reading;
}

}  // namespace collector
