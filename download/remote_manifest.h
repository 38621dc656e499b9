#pragma once
// The content server's version file and file list for a content id. Both are read again on
// every attempt of a download task; nothing is retried here.
#include <cstdint>
#include <string>
#include <vector>

#include "download/file_entry_list.h"

// The version text of contentId (white space stripped from both ends), or empty on failure, in
// which case result is set to 3 and the failure is logged.
std::string FetchVersion(int32_t contentId, const std::string& baseUrl, int32_t& result);

// The entries of contentId's file list for version, placed under installDir; empty on failure,
// in which case result is set to 3 and the failure is logged.
FileEntryList FetchFileList(int32_t contentId, const std::u16string& installDir,
                            const std::string& version, const std::string& baseUrl,
                            int32_t& result);

// The entries of a file-list body; empty when the body is not a usable list. One element that
// cannot be read, or whose path leaves the install folder, voids the whole list.
FileEntryList ParseFileList(int32_t contentId, const std::u16string& installDir,
                            const std::string& version, const std::string& body);

// The body with space, tab, line feed, vertical tab, form feed and carriage return taken off
// both ends.
std::string StripWhiteSpace(const std::string& text);
