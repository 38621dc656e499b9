/*
 * Formats each finished request as one JSON line and appends it to a file shared by the server's
 * worker threads. RequestLog opens the file once, and Write builds a line from a RequestRecord,
 * passing its text fields through JsonQuote, which Publish also uses for its file list.
 */
#include "request_log.h"

#include <chrono>
#include <cstdio>
#include <stdexcept>

namespace content_server {

// Iterates as unsigned char so that bytes from 0x80 up are not negative and mistaken for control
// characters; UTF-8 passes through unchanged.
std::string JsonQuote(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                    out += escaped;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

RequestLog::RequestLog(const std::string& path) {
    // Leaves enabled false, which turns Write into a no-op.
    if (path.empty()) return;
    out.open(path, std::ios::app | std::ios::binary);
    if (!out) throw std::runtime_error("cannot open request log " + path);
    enabled = true;
}

void RequestLog::Write(const RequestRecord& r) {
    if (!enabled) return;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    std::string line =
        "{\"time_ms\":" + std::to_string(ms) + ",\"seq\":" + std::to_string(r.seq) +
        ",\"method\":" + JsonQuote(r.method) + ",\"path\":" + JsonQuote(r.path) +
        ",\"referer\":" + JsonQuote(r.referer) + ",\"user_agent\":" + JsonQuote(r.userAgent) +
        ",\"status\":" + std::to_string(r.status) + ",\"bytes\":" + std::to_string(r.bytes);
    if (!r.contentType.empty()) line += ",\"content_type\":" + JsonQuote(r.contentType);
    if (r.method == "POST") line += ",\"request_bytes\":" + std::to_string(r.requestBytes);
    if (!r.auth.empty()) line += ",\"auth\":" + JsonQuote(r.auth);
    if (!r.fault.empty()) line += ",\"fault\":" + JsonQuote(r.fault);
    line += "}\n";
    // Taken only once the line is complete, so threads wait just for the output. Lines follow
    // completion order, which can differ from seq.
    std::lock_guard<std::mutex> guard(lock);
    // Flushed per line: tests read the file while the server runs.
    out << line << std::flush;
}

}  // namespace content_server
