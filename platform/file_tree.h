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

// True when something (file or folder) exists at the path.
bool PathExists(const std::string& path);

// Creates the folder and every missing folder above it. True when the folder exists afterwards;
// otherwise errorText receives the OS error as "code:text".
bool CreateFolderTree(const std::string& path, std::string& errorText);

// Size of the regular file at path; nothing when there is no regular file there.
std::optional<uint64_t> RegularFileSize(const std::string& path);

// Reads the regular file at path in blocks of blockSize bytes and hands each block to sink in
// order. False when the file cannot be opened or read, or when sink returns false (stop early).
bool ReadFileBlocks(const std::string& path, size_t blockSize,
                    const std::function<bool(const unsigned char* data, size_t size)>& sink);

}  // namespace platform
