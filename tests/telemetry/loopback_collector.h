#pragma once
// A receiving socket on a loopback address of its own, so that tests running side by side can
// all listen on the collector port (under Wine too: see support_server/datagram_receiver.h).
#include <map>
#include <optional>
#include <string>

#include "tests/support_server/datagram_receiver.h"

class LoopbackCollector {
  public:
    // Binds the first free address 127.0.3.N (N = 1..254) on port; port 0 picks a free port on
    // 127.0.3.1 instead. A failure other than a taken address fails the test, saying why.
    bool Bind(uint16_t port);
    const std::string& Address() const { return receiver_.Address(); }
    uint16_t Port() const { return receiver_.Port(); }

    // The next datagram's bytes, or nothing when none came within timeoutMs.
    std::optional<std::string> Next(int timeoutMs = 5000);
    // The next datagram inflated to its text; fails the test when it is not a zlib stream.
    std::optional<std::string> NextRecord(int timeoutMs = 5000);

  private:
    kelvane_test::DatagramReceiver receiver_;
};

// Checks the layout of an event record's text and returns its members as key -> the value's
// JSON text (a quoted string or a number). The layout: "{" line, one line per member indented
// by four spaces as `"key": value`, commas after all but the last, string members before
// integer members, "}" last with no line feed after it, no carriage return or tab anywhere.
// Keys in tests hold no quotation mark, so the key ends at the second one.
struct RecordMembers {
    bool ok = false;
    std::string problem;
    std::map<std::string, std::string> members;
};
RecordMembers ParseRecordLayout(const std::string& text);
