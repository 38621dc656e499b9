/*
 * Receives telemetry datagrams for the tests and checks the text inside them. Bind has to succeed
 * first; Next then hands out raw bytes, NextRecord inflates what Next returned, and
 * ParseRecordLayout, which needs no socket, splits a record's text into members. A timeout comes
 * back as an empty optional without failing the test, because silence is sometimes the expected
 * result, while socket and inflate errors are reported as test failures here.
 */
#include "tests/telemetry/loopback_collector.h"

#include <gtest/gtest.h>

#include <vector>

#include "telemetry/datagram_codec.h"

bool LoopbackCollector::Bind(uint16_t port) {
    using Bound = kelvane_test::DatagramReceiver::Bound;
    std::string error;
    // A fixed port can be taken on one address and free on the next, so up to 254 addresses are
    // worth trying; with port 0 one address is enough.
    const int last = port == 0 ? 1 : 254;
    for (int n = 1; n <= last; ++n) {
        const Bound bound = receiver_.Bind("127.0.3." + std::to_string(n), port, error);
        if (bound == Bound::Yes) return true;
        if (bound == Bound::Failed) break;
    }
    ADD_FAILURE() << "no collector socket on 127.0.3.N:" << port << ": " << error;
    return false;
}

std::optional<std::string> LoopbackCollector::Next(int timeoutMs) {
    std::string datagram;
    std::string error;
    switch (receiver_.Receive(datagram, timeoutMs, &error)) {
        case kelvane_test::DatagramReceiver::Result::Datagram:
            return datagram;
        case kelvane_test::DatagramReceiver::Result::Timeout:
            return std::nullopt;
        case kelvane_test::DatagramReceiver::Result::Error:
            break;
    }
    ADD_FAILURE() << "collector socket failed: " << error;
    return std::nullopt;
}

std::optional<std::string> LoopbackCollector::NextRecord(int timeoutMs) {
    auto datagram = Next(timeoutMs);
    if (!datagram) return std::nullopt;
    std::string text;
    std::string reason;
    if (!tn_reporter::InflateDatagram(*datagram, text, reason)) {
        ADD_FAILURE() << "datagram is not a zlib stream: " << reason;
        return std::nullopt;
    }
    return text;
}

RecordMembers ParseRecordLayout(const std::string& text) {
    RecordMembers r;
    // Members are cleared so that a caller never sees a half-parsed record; ok is still false at
    // this point because it is set only after the last line has passed.
    auto fail = [&r](const std::string& why) {
        r.problem = why;
        r.members.clear();
        return r;
    };
    if (text.find('\r') != std::string::npos || text.find('\t') != std::string::npos) {
        return fail("carriage return or tab in the text");
    }
    // The size check keeps head and tail from sharing one line feed: "{\n}" has 3 characters and
    // would otherwise match both.
    if (text.size() < 4 || text.compare(0, 2, "{\n") != 0 ||
        text.compare(text.size() - 2, 2, "\n}") != 0) {
        return fail("text does not start with \"{\\n\" and end with \"\\n}\"");
    }
    std::vector<std::string> lines;
    size_t start = 2;
    // Index of the line feed before the closing brace, which also ends the last member line. For a
    // single member "n": 5 the text has 14 characters, so end is 12 and the line is characters 2
    // to 11. A record with no members yields one empty line, which the indent check refuses.
    const size_t end = text.size() - 2;
    while (start <= end) {
        size_t lf = text.find('\n', start);
        if (lf == std::string::npos || lf > end) lf = end;
        lines.push_back(text.substr(start, lf - start));
        start = lf + 1;
    }
    bool seenInteger = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string line = lines[i];
        const bool last = i + 1 == lines.size();
        if (line.compare(0, 5, "    \"") != 0) return fail("bad indent: " + line);
        if (!last) {
            if (line.empty() || line.back() != ',') return fail("missing comma: " + line);
            line.pop_back();
        } else if (!line.empty() && line.back() == ',') {
            return fail("comma after the last member");
        }
        if (!line.empty() && line.back() == ' ') return fail("trailing space: " + line);
        const size_t keyEnd = line.find('"', 5);
        if (keyEnd == std::string::npos || line.compare(keyEnd + 1, 2, ": ") != 0) {
            return fail("bad separator: " + line);
        }
        const std::string key = line.substr(5, keyEnd - 5);
        const std::string value = line.substr(keyEnd + 3);
        if (value.empty()) return fail("empty value: " + line);
        const bool isString = value.front() == '"';
        if (isString && seenInteger) return fail("string member after an integer: " + key);
        if (!isString) {
            seenInteger = true;
            // Only digits pass, so a sign, fraction or exponent is refused, and a leading zero is
            // allowed only as the whole value: 0 passes, 07 does not.
            if (value.find_first_not_of("0123456789") != std::string::npos ||
                (value.size() > 1 && value.front() == '0')) {
                return fail("not an unsigned decimal: " + value);
            }
        }
        // emplace keeps the first value and returns false for a repeated key, so a duplicate is
        // reported instead of silently overwriting.
        if (!r.members.emplace(key, value).second) return fail("duplicate key " + key);
    }
    r.ok = true;
    return r;
}
