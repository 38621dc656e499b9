#pragma once
// Whether a file of a file list is already on disk as the list describes it, so that a second
// install over a complete folder fetches nothing and a damaged folder fetches only what is
// damaged.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "download/file_entry.h"

namespace platform {
class TreeMissingFolders;
}

// The CRC-32 a "crc" text stands for: exactly 8 hexadecimal digits, either case. Any other form
// gives nothing, and the file is then always fetched.
std::optional<uint32_t> ParseCrcText(const std::string& crc);

// zlib's CRC-32 of the file at path, read front to back in blocks of blockSize bytes; nothing
// when the file cannot be read.
std::optional<uint32_t> FileCrc32(const std::string& path, size_t blockSize);

// True when the entry's file exists, has the listed size and the listed CRC-32. missing (not
// owned, null for none) carries what one look over a list found missing from file to file.
bool IsFileIntact(const FileEntry& entry, platform::TreeMissingFolders* missing = nullptr);

// Blocks large enough that the per-read cost vanishes, small enough to stay in the cache while
// the CRC runs over them.
inline constexpr size_t kCrcBlockSize = 256 * 1024;
