// kelvane-collector: receives the installer's telemetry datagrams on UDP, inflates each one and
// prints its JSON text, control characters escaped. For the demo and for debugging; it never
// answers the sender.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/udp_socket.h"
#include "telemetry/record_json.h"
#include "tools/collector/datagram_reader.h"

namespace {

// Set by the signal handler and polled by the receive loop; volatile sig_atomic_t is a type a
// handler may portably write.
volatile std::sig_atomic_t g_stop = 0;

// Only the flag is set here, because stdio and allocation must not be used in a handler. Closing
// the output is left to main.
void OnSignal(int) {
    g_stop = 1;
}

// Help that was asked for goes to stdout, help after a bad option to stderr. The depth comes from
// the constant, so the text follows a change of the limit.
void Usage(std::FILE* to) {
    std::fprintf(to,
                 "usage: kelvane-collector [--host ADDRESS] [--port PORT] [--out FILE] "
                 "[--count N]\n"
                 "  --host ADDRESS  local address to listen on (default 127.0.0.1)\n"
                 "  --port PORT     UDP port, 0 picks a free one (default 39600)\n"
                 "  --out FILE      also append each record to FILE as one JSON line\n"
                 "  --count N       stop after N records (default: run until interrupted)\n"
                 "A record is one zlib stream of one flat JSON object (nested at most %d\n"
                 "levels); other datagrams are shown but not counted. Control characters are\n"
                 "printed as escapes (\\x1b, \\r, \\u009b).\n",
                 tn_reporter::kMaxRecordDepth);
}

// Accepts a whole decimal number up to `max`. strtoul reports overflow only through errno, which
// therefore has to be cleared first, and it would turn "-1" into a huge value, hence the check for
// the sign. Empty text leaves `end` at `text` and fails. `value` is overwritten even when the
// result is false.
bool ParseNumber(const char* text, unsigned long max, unsigned long& value) {
    char* end = nullptr;
    errno = 0;
    value = std::strtoul(text, &end, 10);
    return errno == 0 && end != text && *end == '\0' && text[0] != '-' && value <= max;
}

}  // namespace

// Exit codes: 0 after help, a reached count or a signal; 1 when the file, the socket or receiving
// fails; 2 for bad arguments.
int main(int argc, char** argv) {
    std::string host = "127.0.0.1";
    unsigned long port = 39600;
    // Zero means no limit, so "--count 0" is the same as leaving the option out.
    unsigned long count = 0;
    const char* outPath = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option that needs a value but stands last matches no branch below and ends in the
        // final else.
        const bool hasValue = i + 1 < argc;
        if (arg == "--help" || arg == "-h") {
            Usage(stdout);
            return 0;
        } else if (arg == "--host" && hasValue) {
            host = argv[++i];
        } else if (arg == "--port" && hasValue) {
            if (!ParseNumber(argv[++i], 65535, port)) {
                std::fprintf(stderr, "kelvane-collector: bad port '%s'\n", argv[i]);
                return 2;
            }
        } else if (arg == "--out" && hasValue) {
            outPath = argv[++i];
        } else if (arg == "--count" && hasValue) {
            if (!ParseNumber(argv[++i], 1000000000UL, count)) {
                std::fprintf(stderr, "kelvane-collector: bad count '%s'\n", argv[i]);
                return 2;
            }
        } else {
            std::fprintf(stderr, "kelvane-collector: unknown or incomplete option '%s'\n",
                         arg.c_str());
            Usage(stderr);
            return 2;
        }
    }

    std::FILE* out = nullptr;
    if (outPath != nullptr) {
        // Append mode keeps the records of earlier runs. Opening before the bind lets a bad path
        // fail before the port is taken.
        out = std::fopen(outPath, "ae");
        if (out == nullptr) {
            std::fprintf(stderr, "kelvane-collector: cannot open %s: %s\n", outPath,
                         std::strerror(errno));
            return 1;
        }
    }

    platform::UdpReceiver receiver;
    std::string error;
    if (!receiver.Bind(host, static_cast<uint16_t>(port), error)) {
        std::fprintf(stderr, "kelvane-collector: %s\n", error.c_str());
        return 1;
    }

    // The flags stay zero, without SA_RESTART, so a signal can interrupt a blocking system call
    // instead of having it resumed.
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    // Scripts and tests read this line to learn the port when they asked for port 0.
    std::printf("kelvane-collector listening on %s:%u\n", receiver.Address().c_str(),
                static_cast<unsigned>(receiver.Port()));
    // stdout is fully buffered when it is a pipe; without the flush a waiting script would not see
    // the port.
    std::fflush(stdout);

    unsigned long records = 0;
    unsigned long datagrams = 0;
    // The limit counts records, not datagrams: with --count 1, two rejected datagrams and then a
    // record take three turns.
    while (g_stop == 0 && (count == 0 || records < count)) {
        std::string datagram;
        std::string sender;
        // A bounded wait so that a signal ends the loop promptly.
        const auto result = receiver.Receive(datagram, 500, &error, &sender);
        if (result == platform::UdpReceiver::Result::Timeout) continue;
        if (result == platform::UdpReceiver::Result::Error) {
            // An error that comes together with a stop request is taken as part of stopping, so
            // the exit code is still 0.
            if (g_stop != 0) break;
            std::fprintf(stderr, "kelvane-collector: %s\n", error.c_str());
            return 1;
        }
        // Datagrams of every kind share this number, while records have their own: after two
        // rejected ones, the third datagram can be record 1.
        ++datagrams;
        const collector::DatagramReading reading = collector::ReadDatagram(datagram);
        switch (reading.kind) {
            case collector::DatagramReading::Kind::Rejected:
                std::printf("=== datagram %lu from %s: rejected, %zu bytes: %s\n", datagrams,
                            sender.c_str(), datagram.size(), reading.reason.c_str());
                break;
            case collector::DatagramReading::Kind::NotARecord:
                // Shown for debugging, but not counted: --count waits for real records.
                std::printf("=== datagram %lu from %s: not a record (%s), %zu bytes of text\n%s\n",
                            datagrams, sender.c_str(), reading.reason.c_str(), reading.text.size(),
                            collector::PrintableText(reading.text).c_str());
                break;
            case collector::DatagramReading::Kind::Record:
                ++records;
                std::printf(
                    "=== record %lu from %s (%zu bytes compressed, %zu bytes of JSON)\n%s\n",
                    records, sender.c_str(), datagram.size(), reading.text.size(),
                    collector::PrintableText(reading.text).c_str());
                if (out != nullptr) {
                    // The file gets the compacted line, not the received text, which may span
                    // several lines. It is written without PrintableText, whose escapes are meant
                    // for the terminal and could break the JSON.
                    std::fprintf(out, "%s\n", reading.line.c_str());
                    // Flushed per record, so that a reader following the file sees it at once and
                    // a killed process loses none already written.
                    std::fflush(out);
                }
                break;
        }
        std::fflush(stdout);
    }
    if (out != nullptr) std::fclose(out);
    return 0;
}
