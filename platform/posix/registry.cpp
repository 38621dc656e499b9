/*
 * Offers a small part of the Windows registry API on top of a store kept on disk: keys can be
 * created, opened and closed, and string and 32-bit values written and read. A handle is a heap
 * object that carries nothing but a path, so no values are cached between calls: reads load the
 * store afresh and changes go through ModifyStore. A handle from a create or open call stays in
 * the OpenKeys table until RegCloseKey frees it, and StoreMutex guards that table as well as the
 * writes.
 */
#include "platform/registry.h"

#include <cstring>
#include <mutex>
#include <set>

#include "platform/posix/registry_store.h"
#include "platform/text.h"

namespace platform {

using namespace posix;

struct RegistryKey {
    std::string path;  // below the root, segments joined by backslashes; empty for the root
};

namespace {

RegistryKey currentUserRoot;

// Handles are checked against this table, so a stale or foreign pointer is an error code
// rather than a crash. It also serialises this process's writers.
std::mutex& StoreMutex() {
    static std::mutex mutex;
    return mutex;
}
// Touch this only with StoreMutex held. The root is not in it, which is why IsOpen and RegCloseKey
// test for the root separately.
std::set<RegistryKey*>& OpenKeys() {
    static std::set<RegistryKey*> keys;
    return keys;
}

// The subkey's path below parent, or false for a malformed name ("a\\\\b", "\\a").
bool JoinPath(const RegistryKey& parent, const char16_t* subKey, std::string& path) {
    path = parent.path;
    // A null or empty name means the parent itself, so the call yields another handle to the same
    // key.
    if (subKey == nullptr || *subKey == 0) return true;
    std::string sub = Utf16ToUtf8(subKey);
    // One trailing backslash is forgiven: "a\b\" is read as "a\b". A lone "\" ends up empty and is
    // refused.
    if (!sub.empty() && sub.back() == '\\') sub.pop_back();
    if (sub.empty()) return false;
    size_t start = 0;
    // The bound is <= so that an empty last segment is caught: "a\\" has lost one backslash by
    // now, leaving size 2, and at start 2 the end is 2 as well. After a good last segment start is
    // size + 1 and the loop ends.
    while (start <= sub.size()) {
        size_t end = sub.find('\\', start);
        if (end == std::string::npos) end = sub.size();
        if (end == start) return false;
        start = end + 1;
    }
    path = path.empty() ? sub : path + "\\" + sub;
    return true;
}

// A null name and an empty one select the same value, the one stored under the empty name.
std::string ValueName(const char16_t* name) {
    return name == nullptr ? std::string() : Utf16ToUtf8(name);
}

// Compares the pointer without following it, so a closed handle can be tested. Callers dereference
// key only after this returns true.
bool IsOpen(HKEY key) {
    return key == HKEY_CURRENT_USER || OpenKeys().count(key) != 0;
}

LSTATUS OpenHandle(const std::string& path, HKEY* result) {
    try {
        auto* key = new RegistryKey{path};
        OpenKeys().insert(key);
        *result = key;
        return ERROR_SUCCESS;
    } catch (const std::bad_alloc&) {
        return ERROR_WRITE_FAULT;
    }
}

// The arguments of a create or open call, and the full path of the key it names.
LSTATUS CheckSubKey(HKEY key, const char16_t* subKey, const HKEY* result, std::string& path) {
    if (result == nullptr) return ERROR_INVALID_PARAMETER;
    if (!IsOpen(key)) return ERROR_INVALID_HANDLE;
    return JoinPath(*key, subKey, path) ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER;
}

}  // namespace

HKEY const HKEY_CURRENT_USER = &currentUserRoot;

LSTATUS RegCreateKeyW(HKEY key, const char16_t* subKey, HKEY* result) {
    std::lock_guard<std::mutex> guard(StoreMutex());
    std::string path;
    if (const LSTATUS checked = CheckSubKey(key, subKey, result, path); checked != ERROR_SUCCESS) {
        return checked;
    }
    // The root is never stored, since KeyExists reports an empty path as present. In the same way,
    // once "a\b" is stored, creating "a" adds nothing and the file is not rewritten.
    const LSTATUS status = ModifyStore([&](Store& store, bool& changed) {
        if (!KeyExists(store, path)) {
            store.push_back(StoredKey{path, {}});
            changed = true;
        }
        return ERROR_SUCCESS;
    });
    if (status != ERROR_SUCCESS) return status;
    return OpenHandle(path, result);
}

LSTATUS RegOpenKeyW(HKEY key, const char16_t* subKey, HKEY* result) {
    std::lock_guard<std::mutex> guard(StoreMutex());
    std::string path;
    if (const LSTATUS checked = CheckSubKey(key, subKey, result, path); checked != ERROR_SUCCESS) {
        return checked;
    }
    Store store;
    // No file lock is needed to read: a save renames a finished file into place, so a reader meets
    // either the old store or the new one.
    if (const LSTATUS loaded = LoadStore(store); loaded != ERROR_SUCCESS) return loaded;
    if (!KeyExists(store, path)) return ERROR_FILE_NOT_FOUND;
    return OpenHandle(path, result);
}

LSTATUS RegSetValueExW(HKEY key, const char16_t* valueName, uint32_t /*reserved*/, uint32_t type,
                       const uint8_t* data, uint32_t size) {
    if (data == nullptr && size != 0) return ERROR_INVALID_PARAMETER;
    StoredValue value;
    value.name = ValueName(valueName);
    value.type = type;
    if (type == REG_SZ) {
        if (size % 2 != 0) return ERROR_INVALID_PARAMETER;
        // Trailing zeros are dropped here and a single one is added back on reading: "ab" with its
        // terminator comes in as 6 bytes, is stored as two letters and goes out as 6 bytes.
        std::u16string text(size / 2, u'\0');
        if (size != 0) std::memcpy(text.data(), data, size);
        while (!text.empty() && text.back() == u'\0') text.pop_back();
        value.text = Utf16ToUtf8(text);
    } else if (type == REG_DWORD) {
        if (size != sizeof(uint32_t)) return ERROR_INVALID_PARAMETER;
        // The size is 4 here, so the first check has already refused null data. Copying bytes also
        // spares the caller any alignment rule.
        std::memcpy(&value.number, data, sizeof value.number);
    } else {
        return ERROR_INVALID_PARAMETER;
    }
    std::lock_guard<std::mutex> guard(StoreMutex());
    if (!IsOpen(key)) return ERROR_INVALID_HANDLE;
    const std::string path = key->path;
    if (path.empty()) return ERROR_ACCESS_DENIED;  // values live in keys, not in the root
    return ModifyStore([&](Store& store, bool& changed) {
        StoredKey* stored = FindKey(store, path);
        // A handle can name a key that has no entry of its own, such as "a" when only "a\b" is
        // stored. The pointer is taken after push_back, which may move the elements.
        if (stored == nullptr) {
            store.push_back(StoredKey{path, {}});
            stored = &store.back();
        }
        changed = true;
        for (StoredValue& existing : stored->values) {
            if (SameName(existing.name, value.name)) {
                // An overwrite keeps the spelling the value was first stored with: writing "PATH"
                // over "Path" leaves "Path".
                value.name = existing.name;
                existing = std::move(value);
                return ERROR_SUCCESS;
            }
        }
        stored->values.push_back(std::move(value));
        return ERROR_SUCCESS;
    });
}

LSTATUS RegQueryValueExW(HKEY key, const char16_t* valueName, uint32_t* /*reserved*/,
                         uint32_t* type, uint8_t* data, uint32_t* size) {
    if (data != nullptr && size == nullptr) return ERROR_INVALID_PARAMETER;
    std::string path;
    Store store;
    {
        std::lock_guard<std::mutex> guard(StoreMutex());
        if (!IsOpen(key)) return ERROR_INVALID_HANDLE;
        // The path is copied under the lock because another thread may close the handle, and so
        // delete it, once the lock is released.
        path = key->path;
    }
    if (const LSTATUS loaded = LoadStore(store); loaded != ERROR_SUCCESS) return loaded;
    const StoredKey* stored = FindKey(store, path);
    if (stored == nullptr) return ERROR_FILE_NOT_FOUND;
    const std::string name = ValueName(valueName);
    for (const StoredValue& value : stored->values) {
        if (!SameName(value.name, name)) continue;
        std::string bytes;
        if (value.type == REG_SZ) {
            std::u16string text = Utf8ToUtf16(value.text);
            text.push_back(u'\0');
            bytes.assign(reinterpret_cast<const char*>(text.data()), text.size() * 2);
        } else {
            bytes.assign(reinterpret_cast<const char*>(&value.number), sizeof value.number);
        }
        if (type != nullptr) *type = value.type;
        if (size == nullptr) return ERROR_SUCCESS;
        // The caller's capacity must be read before the needed size replaces it. With room for 4
        // bytes and 6 to return, *size becomes 6, data is left untouched and the result is
        // ERROR_MORE_DATA.
        const uint32_t room = *size;
        *size = static_cast<uint32_t>(bytes.size());
        if (data == nullptr) return ERROR_SUCCESS;
        if (room < bytes.size()) return ERROR_MORE_DATA;
        std::memcpy(data, bytes.data(), bytes.size());
        return ERROR_SUCCESS;
    }
    return ERROR_FILE_NOT_FOUND;
}

LSTATUS RegCloseKey(HKEY key) {
    if (key == HKEY_CURRENT_USER) return ERROR_SUCCESS;
    std::lock_guard<std::mutex> guard(StoreMutex());
    // The erase decides whether the pointer is a live handle, so closing a handle twice in a row
    // reports an error instead of freeing it twice.
    if (OpenKeys().erase(key) == 0) return ERROR_INVALID_HANDLE;
    delete key;
    return ERROR_SUCCESS;
}

}  // namespace platform
