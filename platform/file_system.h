#pragma once
// Folders and existing files as the download engine needs them: whether a path exists, making a
// folder with all its missing parents, and reading a file front to back in large blocks without
// holding it in memory.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace platform {

class MadeEntryJournal;

// True when something (file or folder) exists at the path.
bool PathExists(const std::string& path);

// True when the system reads every name in the path as it is written. On Windows a name that
// ends in a dot or a space does not: the system strips them, so "C:\\Games\\x." is
// "C:\\Games\\x", and a folder made under one name is then sought under the other ("." and
// ".." are names of their own). Elsewhere always true.
bool PathReadsAsWritten(const std::string& path);

// Creates the folder and every missing folder above it. True when the folder exists afterwards;
// otherwise errorText receives the OS error as "code:text". Each folder made, outermost first,
// is told to the journal when one is given, also when a deeper one then fails.
bool CreateFolderTree(const std::string& path, std::string& errorText,
                      MadeEntryJournal* journal = nullptr);

// Size of the regular file at path; nothing when there is no regular file there.
std::optional<uint64_t> RegularFileSize(const std::string& path);

// Size of the regular file at path itself, one look at it: nothing when the name is missing or
// holds anything else, a link (even to a regular file) included.
std::optional<uint64_t> PlainFileSize(const std::string& path);

// What tells one state of a file from another without reading it: which file the name leads
// to (device and inode, so a file replaced by a rename counts as new), its size and the time
// of its last change, to the nanosecond where the file system keeps it.
struct FileStamp {
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t size = 0;
    int64_t modifiedNs = 0;
    bool operator==(const FileStamp&) const = default;
};

// The stamp of the file at path (links followed); nothing when there is none.
std::optional<FileStamp> StampOfFile(const std::string& path);

// Reads the regular file at path in blocks of blockSize bytes and hands each block to sink in
// order. False when the file cannot be opened or read, or when sink returns false (stop early).
bool ReadFileBlocks(const std::string& path, size_t blockSize,
                    const std::function<bool(const unsigned char* data, size_t size)>& sink);

}  // namespace platform
