#pragma once
// A file list held against the install folder as a whole: whether every file it names is in
// place, and the clean-up of what killed runs left in the folders it names.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "download/file_entry_list.h"

// For each entry of listed, whether it is the last one for its file. Entries are fetched in list
// order, so of several entries for one file (two content ids listing the same path) the last one
// writes what the install leaves. One file as the system reads names: on Windows "Bin/a.dll" and
// "bin/A.DLL", or a folder and its short name, are one file; a short name resolves against the
// disk as it is now, so the answer is taken afresh for each use.
std::vector<bool> FindLastWriters(const FileEntryList& listed);

// The positions (in listed) of the entries whose files are not in place: missing, not a plain
// file (a link, a folder) or of another size than listed (any size when none is listed). One
// look at each file, nothing read. Of several entries for one file only the last counts, as it
// is the one that writes it.
std::vector<uint32_t> FindFilesNotInPlace(const FileEntryList& listed);

// Removes, from every folder the list names (whether or not anything is fetched into it), the
// temporary files that killed runs left and no live writer holds. A name the list itself gives a
// file is never removed, whatever its shape. Returns how many were removed.
size_t SweepAbandonedPartFiles(const FileEntryList& listed);
