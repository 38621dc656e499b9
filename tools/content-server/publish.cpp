/*
 * Turns a plain folder into the layout the server serves. Publish checks the request, lists the
 * source files, then copies each one while adding its path, size and checksum to a JSON list. The
 * list and the version file are written only after all the copies, and a failure throws and leaves
 * what was already written in place.
 */
#include "publish.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "request_log.h"

namespace fs = std::filesystem;

namespace content_server {
namespace {

void WriteWhole(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // Buffered text may reach the disk only at the flush, so the check comes after it; the
    // destructor would hide a failure.
    if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

// The id and version become single path components, so a separator or ".." could move the output
// elsewhere.
bool SafePiece(const std::string& text) {
    return !text.empty() && text != "." && text != ".." &&
           text.find_first_of("/\\") == std::string::npos && text.find('\0') == std::string::npos;
}

}  // namespace

std::string FileCrcHex(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::vector<char> block(1 << 20);
    uLong crc = crc32(0L, Z_NULL, 0);
    while (in) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        // The last read usually comes up short and fails the stream, yet its bytes count: 1.5 MiB
        // arrives as 1048576 and then 524288 bytes.
        const std::streamsize n = in.gcount();
        if (n > 0)
            crc = crc32(crc, reinterpret_cast<const Bytef*>(block.data()), static_cast<uInt>(n));
    }
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08lx", crc & 0xffffffffUL);
    return hex;
}

void Publish(const PublishRequest& r) {
    if (!SafePiece(r.id)) throw std::runtime_error("publish: bad content id '" + r.id + "'");
    if (!SafePiece(r.version)) throw std::runtime_error("publish: bad version '" + r.version + "'");
    if (!fs::is_directory(r.source))
        throw std::runtime_error("publish: no source folder " + r.source);
    const fs::path root(r.root);
    const fs::path target = root / r.id / r.version;

    // Listed in full before copying, so copies landing inside the source folder are not picked up.
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(r.source)) {
        if (entry.is_regular_file())
            files.push_back(fs::relative(entry.path(), r.source).generic_string());
    }
    // Directory iteration has no fixed order; sorting makes the list repeatable.
    std::sort(files.begin(), files.end());

    std::string list = "{\n  \"files\": [";
    bool first = true;
    for (const auto& relative : files) {
        const fs::path from = fs::path(r.source) / relative;
        const fs::path to = target / relative;
        fs::create_directories(to.parent_path());
        fs::copy_file(from, to, fs::copy_options::overwrite_existing);
        list += first ? "\n" : ",\n";
        first = false;
        list += "    {\"path\": " + JsonQuote(relative) +
                ", \"file_size\": " + std::to_string(fs::file_size(from)) +
                ", \"crc\": " + JsonQuote(FileCrcHex(from.string())) + "}";
    }
    list += "\n  ]\n}\n";
    WriteWhole(root / r.id / (r.version + ".json"), list);
    // Written last, so a client that sees the new version also finds its list and files.
    WriteWhole(root / "version" / (r.id + ".txt"), r.version);
}

}  // namespace content_server
