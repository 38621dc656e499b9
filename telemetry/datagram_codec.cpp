/*
 * Packs a text into one zlib stream and unpacks such a stream under strict checks, keeping no
 * state between calls. The size limit is enforced only when inflating.
 */
#include "telemetry/datagram_codec.h"

#include <zlib.h>

namespace tn_reporter {

bool CompressRecord(const std::string& text, std::string& datagram) {
    // compressBound gives the worst-case size, so incompressible text still fits. compress then
    // overwrites size with the length really written, and the final resize cuts the unused tail.
    uLongf size = compressBound(static_cast<uLong>(text.size()));
    datagram.resize(size);
    if (compress(reinterpret_cast<Bytef*>(datagram.data()), &size,
                 reinterpret_cast<const Bytef*>(text.data()),
                 static_cast<uLong>(text.size())) != Z_OK) {
        datagram.clear();
        return false;
    }
    datagram.resize(size);
    return true;
}

bool InflateDatagram(const std::string& datagram, std::string& text, std::string& reason) {
    text.clear();
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) {
        reason = "inflateInit failed";
        return false;
    }
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(datagram.data()));
    stream.avail_in = static_cast<uInt>(datagram.size());
    char chunk[16384];
    int result = Z_OK;
    // Output is taken in 16384-byte chunks and measured after each, so text overshoots the limit
    // by one chunk at most: 64 full chunks make exactly 1048576 bytes and pass.
    while (result == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(chunk);
        stream.avail_out = sizeof chunk;
        result = inflate(&stream, Z_NO_FLUSH);
        text.append(chunk, sizeof chunk - stream.avail_out);
        if (text.size() > kMaxRecordText) break;
    }
    const uInt trailing = stream.avail_in;
    const std::string message = stream.msg != nullptr ? stream.msg : "bad data";
    inflateEnd(&stream);
    // Tested first because the early break can leave result at Z_OK, which the next check would
    // report as a broken stream.
    if (text.size() > kMaxRecordText) {
        reason = "inflates to more than " + std::to_string(kMaxRecordText) + " bytes";
        text.clear();
        return false;
    }
    if (result != Z_STREAM_END) {
        // Z_BUF_ERROR: inflate ran out of input before the stream ended.
        reason =
            result == Z_BUF_ERROR ? "zlib stream cut short" : "not a zlib stream (" + message + ")";
        text.clear();
        return false;
    }
    if (trailing != 0) {
        reason = std::to_string(trailing) + " bytes after the end of the zlib stream";
        text.clear();
        return false;
    }
    return true;
}

}  // namespace tn_reporter
