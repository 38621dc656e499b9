#pragma once
// The POSIX registry's store: every key and value below HKEY_CURRENT_USER in one JSON file in
// the user's configuration folder, read whole for each call and saved whole under a file lock,
// so that writers in several processes never lose each other's changes and a crash never
// leaves a torn store.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"

namespace platform::posix {

struct StoredValue {
    std::string name;
    uint32_t type = 0;
    std::string text;  // UTF-8, REG_SZ
    uint32_t number = 0;
};

struct StoredKey {
    std::string path;
    std::vector<StoredValue> values;
};

using Store = std::vector<StoredKey>;

// Key and value names compare as the system compares them: ASCII letters in either case.
bool SameName(std::string_view a, std::string_view b);

StoredKey* FindKey(Store& store, std::string_view path);

// True for the root, a stored key, and any key above a stored one.
bool KeyExists(const Store& store, std::string_view path);

// The saved store: empty when nothing is saved yet, ERROR_INVALID_DATA when the file is not one.
LSTATUS LoadStore(Store& store);

// Runs change on the current store under the file lock and saves the store when it asks to.
// The caller holds this process's own lock.
LSTATUS ModifyStore(const std::function<LSTATUS(Store&, bool& changed)>& change);

}  // namespace platform::posix
