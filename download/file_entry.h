#pragma once
// One file of a game's file list, self-contained: with it and the content server's base URL a
// transfer can fetch the file and place it. Lists hold their entries compactly
// (download/file_entry_list.h) and give each back as one of these when it is read.
#include <cstdint>
#include <string>

struct FileEntry {
    int32_t gameId = 0;      // the content id whose file list named the file
    std::string version;     // the version text the list was fetched with
    std::string installDir;  // the folder the content id installs into (UTF-8)
    std::string path;        // relative to installDir, "/" between folders, in its one spelling
    // "path" as the list spells it ("d//x.txt", "/x.txt"): what is signed and requested, so a
    // server that keys its files by the listed path finds them. Empty: the same as path.
    std::string listedPath;
    std::string crc;        // CRC-32 text as the server gives it
    uint64_t fileSize = 0;  // bytes
    // The list gave no size ("file_size" missing or 0; fileSize then reads 0): the body is not
    // held to a size.
    bool sizeUnknown = false;

    bool operator==(const FileEntry&) const = default;
};
