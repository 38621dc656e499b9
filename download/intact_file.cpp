#include "download/intact_file.h"

#include <zlib.h>

#include "download/content_path.h"
#include "platform/file_tree.h"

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

bool IsFileIntact(const FileEntry& entry) {
    const std::optional<uint32_t> expected = ParseCrcText(entry.crc);
    if (!expected) return false;
    const std::string local = MakeLocalPath(entry.installDir, entry.path);
    // The size is the cheap test; only a file of the right size is read.
    const std::optional<uint64_t> size = platform::RegularFileSize(local);
    if (!size || *size != entry.fileSize) return false;
    const std::optional<uint32_t> actual = FileCrc32(local, kCrcBlockSize);
    return actual && *actual == *expected;
}
