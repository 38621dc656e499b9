#include "download/intact_file.h"

#include <zlib.h>

#include "platform/file_system.h"
#include "platform/tree_file.h"

std::optional<uint32_t> ParseCrcText(const std::string& crc) {
    if (crc.size() != 8) return std::nullopt;
    uint32_t value = 0;
    for (const char c : crc) {
        uint32_t digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<uint32_t>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<uint32_t>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<uint32_t>(c - 'A' + 10);
        } else {
            return std::nullopt;
        }
        value = (value << 4) | digit;
    }
    return value;
}

std::optional<uint32_t> FileCrc32(const std::string& path, size_t blockSize) {
    uLong crc = crc32_z(0L, Z_NULL, 0);
    const bool read =
        platform::ReadFileBlocks(path, blockSize, [&crc](const unsigned char* data, size_t size) {
            crc = crc32_z(crc, data, size);
            return true;
        });
    if (!read) return std::nullopt;
    return static_cast<uint32_t>(crc);
}

bool IsFileIntact(const FileEntry& entry, platform::TreeMissingFolders* missing) {
    const std::optional<uint32_t> expected = ParseCrcText(entry.crc);
    if (!expected) return false;
    // Only a regular file of the listed size, reached without a link, is read; a FIFO or a link
    // at the path (or on the way to it) counts as not intact and is replaced by the download.
    uLong crc = crc32_z(0L, Z_NULL, 0);
    const std::optional<uint64_t> size =
        entry.sizeUnknown ? std::nullopt : std::optional<uint64_t>(entry.fileSize);
    const bool read = platform::ReadTreeFile(
        entry.installDir, entry.path, size, kCrcBlockSize,
        [&crc](const unsigned char* data, size_t length) {
            crc = crc32_z(crc, data, length);
            return true;
        },
        missing);
    return read && static_cast<uint32_t>(crc) == *expected;
}
