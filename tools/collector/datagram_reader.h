#pragma once
// What the collector makes of one datagram, apart from the socket and the terminal: the
// inflated text, whether it is a record, and a form of it that is safe to print.
#include <string>
#include <string_view>

namespace collector {

struct DatagramReading {
    enum class Kind {
        Rejected,    // not one complete zlib stream of a record-sized text
        NotARecord,  // inflated, but not one flat JSON object
        Record,
    };
    Kind kind = Kind::Rejected;
    std::string reason;  // why, for Rejected and NotARecord
    std::string text;    // the inflated text as received (NotARecord, Record)
    std::string line;    // the record on one line (Record)
};

// Never throws on any input and never recurses over the text's nesting.
DatagramReading ReadDatagram(const std::string& datagram);

// The text with every control character but the line feed written as an escape ("\x1b",
// "\r"; C1 controls as "\u009b"), and every byte that is not UTF-8 as "\xNN", so that a
// datagram cannot drive the terminal it is printed on.
std::string PrintableText(std::string_view text);

}  // namespace collector
