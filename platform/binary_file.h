#pragma once
// A local file written through the C library's buffered stream, for downloads.
#include <cstdio>
#include <string>

namespace platform {

// Creates or truncates the file for binary writing. On failure returns null and stores the
// errno value in *error.
std::FILE* OpenFileForWriting(const std::string& path, int* error);

// Opens the file for appending and reading ("a+"), creating it when missing; null on failure.
// Programs this one starts do not inherit it.
std::FILE* OpenFileForAppending(const std::string& path);

// Flushes and closes; false when buffered data could not be written out.
bool CloseWrittenFile(std::FILE* file);

// Removes the file; false when it could not be removed (missing counts as removed).
bool RemoveFileAt(const std::string& path);

}  // namespace platform
