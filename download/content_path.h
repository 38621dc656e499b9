#pragma once
// How a file-list path becomes a local path and a URL path: the checks that keep every file
// inside its install folder, and the escaping that makes the signed path the path on the wire.
#include <cstdint>
#include <optional>
#include <string>

// Replaces every occurrence of from in text by to, continuing after the inserted text, so a
// replacement never applies to text it produced. Nothing changes when from is empty or equals
// to.
void ReplaceAll(std::string& text, const std::string& from, const std::string& to);

// The one spelling of a file-list path taken relative to a folder, or nothing when it could name
// something outside that folder or is no file name at all. Empty and "." segments are dropped
// ("a//b", "./a" and "/a" are "a/b", "a" and "a": a leading "/" stays below the folder); refused
// are ".." segments, backslashes, colons (drives and streams on other systems), NUL bytes, paths
// that end in a folder ("a/", "a/."), and text that is not well-formed UTF-8 (stray bytes,
// surrogates), which no file name holds faithfully. The empty path (the folder itself) stays
// empty. This spelling is for the disk and for telling entries apart; the URL keeps the listed one.
std::optional<std::string> NormalizeContentPath(const std::string& path);

// Percent-encodes (upper-case hex) each byte that cannot go into a request line's path as it is,
// or that libcurl would change on the way: bytes above 0x7F, control bytes, "#", "?", " " and
// "\\", and the dots of a segment that is "." or "..". "/", "%" and every other character stay as
// they are, so "//" and a list's own escapes reach the server as listed.
std::string EncodeUrlPath(const std::string& path);

// installDir + separator + path, with the list's "/" turned into the platform's separator.
std::string MakeLocalPath(const std::string& installDir, const std::string& path);

// "/" + contentId + "/" + version + "/" + path, the version and the path as listed escaped for
// the wire.
std::string MakeFileUrlPath(int32_t contentId, const std::string& version, const std::string& path);
