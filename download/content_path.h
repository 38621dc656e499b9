#pragma once
// How a file-list path becomes a local path and a URL path: the checks that keep every file
// inside its install folder, and the escaping that makes the signed path the path on the wire.
#include <cstdint>
#include <string>

// Replaces every occurrence of from in text by to, continuing after the inserted text, so a
// replacement never applies to text it produced. Nothing changes when from is empty or equals
// to.
void ReplaceAll(std::string& text, const std::string& from, const std::string& to);

// True when path, taken relative to a folder, names something inside that folder in one spelling:
// not absolute, no "." or ".." segment, no empty segment, no backslash (another program could read
// it as a separator) and no NUL byte. The empty path (the folder itself) counts as inside.
bool IsPathInsideFolder(const std::string& path);

// Percent-encodes (upper-case hex) each byte that libcurl or the server would otherwise change
// or read differently: bytes above 0x7F, control bytes, "%", "#", "?", " " and "\\", and the dots
// of a segment that is "." or "..". "/" and every other character stay as they are.
std::string EncodeUrlPath(const std::string& path);

// installDir + separator + path, with the list's "/" turned into the platform's separator.
std::string MakeLocalPath(const std::string& installDir, const std::string& path);

// "/" + contentId + "/" + version + "/" + path, the version and path escaped for the wire.
std::string MakeFileUrlPath(int32_t contentId, const std::string& version, const std::string& path);
