#include "platform/registry.h"

#include <fcntl.h>
#include <pwd.h>
#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <vector>

#include "platform/folder_tree.h"
#include "platform/system.h"
#include "platform/text.h"

namespace platform {

struct RegistryKey {
    std::string path;  // below the root, segments joined by backslashes; empty for the root
};

namespace {

constexpr const char* kRootName = "HKEY_CURRENT_USER";

RegistryKey currentUserRoot;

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

// Handles are checked against this table, so a stale or foreign pointer is an error code
// rather than a crash. It also serialises this process's writers.
std::mutex& StoreMutex() {
    static std::mutex mutex;
    return mutex;
}
std::set<RegistryKey*>& OpenKeys() {
    static std::set<RegistryKey*> keys;
    return keys;
}

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
}

// Below path, or path itself.
bool IsWithin(std::string_view child, std::string_view path) {
    if (path.empty()) return true;
    if (child.size() < path.size()) return false;
    if (!SameName(child.substr(0, path.size()), path)) return false;
    return child.size() == path.size() || child[path.size()] == '\\';
}

StoredKey* FindKey(Store& store, std::string_view path) {
    for (StoredKey& key : store) {
        if (SameName(key.path, path)) return &key;
    }
    return nullptr;
}

bool KeyExists(const Store& store, std::string_view path) {
    if (path.empty()) return true;
    for (const StoredKey& key : store) {
        if (IsWithin(key.path, path)) return true;
    }
    return false;
}

std::string ConfigFolder() {
    if (auto xdg = GetEnvironmentText("XDG_CONFIG_HOME");
        xdg && !xdg->empty() && (*xdg)[0] == '/') {
        return *xdg;
    }
    std::string home = GetEnvironmentText("HOME").value_or("");
    if (home.empty()) {
        struct passwd entry {};
        struct passwd* found = nullptr;
        std::vector<char> buffer(16384);
        if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
            home = found->pw_dir;
        }
    }
    return home + "/.config";
}

std::string StoreFolder() {
    return ConfigFolder() + "/kelvane";
}

LSTATUS ErrorFromErrno(int code) {
    return code == EACCES || code == EPERM || code == EROFS ? ERROR_ACCESS_DENIED
                                                            : ERROR_WRITE_FAULT;
}

// Creates the folder and any missing folders above it, private to the user.
LSTATUS MakeFolders(const std::string& folder) {
    size_t pos = 1;
    while (pos <= folder.size()) {
        size_t next = folder.find('/', pos);
        if (next == std::string::npos) next = folder.size();
        const std::string part = folder.substr(0, next);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return ErrorFromErrno(errno);
        pos = next + 1;
    }
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return ERROR_WRITE_FAULT;
    return ERROR_SUCCESS;
}

// The subkey's path below parent, or false for a malformed name ("a\\\\b", "\\a").
bool JoinPath(const RegistryKey& parent, const char16_t* subKey, std::string& path) {
    path = parent.path;
    if (subKey == nullptr || *subKey == 0) return true;
    std::string sub = Utf16ToUtf8(subKey);
    if (!sub.empty() && sub.back() == '\\') sub.pop_back();
    if (sub.empty()) return false;
    size_t start = 0;
    while (start <= sub.size()) {
        size_t end = sub.find('\\', start);
        if (end == std::string::npos) end = sub.size();
        if (end == start) return false;
        start = end + 1;
    }
    path = path.empty() ? sub : path + "\\" + sub;
    return true;
}

std::string ValueName(const char16_t* name) {
    return name == nullptr ? std::string() : Utf16ToUtf8(name);
}

LSTATUS ParseStore(const std::string& bytes, Store& store) {
    rapidjson::Document doc;
    doc.Parse(bytes.data(), bytes.size());
    if (doc.HasParseError() || !doc.IsObject()) return ERROR_INVALID_DATA;
    const auto root = doc.FindMember(kRootName);
    if (root == doc.MemberEnd()) return ERROR_SUCCESS;
    if (!root->value.IsObject()) return ERROR_INVALID_DATA;
    for (const auto& keyMember : root->value.GetObject()) {
        if (!keyMember.value.IsObject()) return ERROR_INVALID_DATA;
        StoredKey key;
        key.path.assign(keyMember.name.GetString(), keyMember.name.GetStringLength());
        for (const auto& valueMember : keyMember.value.GetObject()) {
            const auto& v = valueMember.value;
            if (!v.IsObject() || !v.HasMember("type") || !v["type"].IsString() ||
                !v.HasMember("data")) {
                return ERROR_INVALID_DATA;
            }
            StoredValue value;
            value.name.assign(valueMember.name.GetString(), valueMember.name.GetStringLength());
            const std::string_view type(v["type"].GetString(), v["type"].GetStringLength());
            const auto& data = v["data"];
            if (type == "REG_SZ" && data.IsString()) {
                value.type = REG_SZ;
                value.text.assign(data.GetString(), data.GetStringLength());
            } else if (type == "REG_DWORD" && data.IsUint()) {
                value.type = REG_DWORD;
                value.number = data.GetUint();
            } else {
                return ERROR_INVALID_DATA;
            }
            key.values.push_back(std::move(value));
        }
        store.push_back(std::move(key));
    }
    return ERROR_SUCCESS;
}

std::string SerializeStore(const Store& store) {
    rapidjson::StringBuffer buffer;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
    writer.SetIndent(' ', 4);
    writer.StartObject();
    writer.Key(kRootName);
    writer.StartObject();
    for (const StoredKey& key : store) {
        writer.Key(key.path.data(), static_cast<rapidjson::SizeType>(key.path.size()));
        writer.StartObject();
        for (const StoredValue& value : key.values) {
            writer.Key(value.name.data(), static_cast<rapidjson::SizeType>(value.name.size()));
            writer.StartObject();
            writer.Key("type");
            if (value.type == REG_SZ) {
                writer.String("REG_SZ");
                writer.Key("data");
                writer.String(value.text.data(),
                              static_cast<rapidjson::SizeType>(value.text.size()));
            } else {
                writer.String("REG_DWORD");
                writer.Key("data");
                writer.Uint(value.number);
            }
            writer.EndObject();
        }
        writer.EndObject();
    }
    writer.EndObject();
    writer.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize()) + "\n";
}

LSTATUS LoadStore(Store& store) {
    store.clear();
    const std::string path = RegistryStorePath();
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) return ERROR_SUCCESS;  // nothing yet
    std::string bytes;
    if (!ReadWholeFile(path, bytes)) return ERROR_INVALID_DATA;
    return ParseStore(bytes, store);
}

// The new store goes to a temporary file that is flushed and renamed over the old one: a
// crash at any moment leaves one complete store, never a torn one.
LSTATUS SaveStore(const Store& store) {
    if (!WriteFileReplacing(RegistryStorePath(), SerializeStore(store), 0600)) {
        return ERROR_WRITE_FAULT;
    }
    // The rename itself must reach the disk too.
    const int dir = ::open(StoreFolder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return ERROR_SUCCESS;
}

// Runs change on the current store under both locks and saves the store when it asks to.
// The file lock keeps writers in other processes from overwriting each other's changes.
LSTATUS Modify(const std::function<LSTATUS(Store&, bool& changed)>& change) {
    const std::string folder = StoreFolder();
    if (const LSTATUS made = MakeFolders(folder); made != ERROR_SUCCESS) return made;
    const std::string lockPath = folder + "/registry.lock";
    const int lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFd < 0) return ErrorFromErrno(errno);
    while (::flock(lockFd, LOCK_EX) != 0 && errno == EINTR) {
    }
    Store store;
    LSTATUS result = LoadStore(store);
    if (result == ERROR_SUCCESS) {
        bool changed = false;
        result = change(store, changed);
        if (result == ERROR_SUCCESS && changed) result = SaveStore(store);
    }
    ::close(lockFd);  // releases the lock
    return result;
}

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

std::string RegistryStorePath() {
    return StoreFolder() + "/registry.json";
}

LSTATUS RegCreateKeyW(HKEY key, const char16_t* subKey, HKEY* result) {
    std::lock_guard<std::mutex> guard(StoreMutex());
    std::string path;
    if (const LSTATUS checked = CheckSubKey(key, subKey, result, path); checked != ERROR_SUCCESS) {
        return checked;
    }
    const LSTATUS status = Modify([&](Store& store, bool& changed) {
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
        std::u16string text(size / 2, u'\0');
        if (size != 0) std::memcpy(text.data(), data, size);
        while (!text.empty() && text.back() == u'\0') text.pop_back();
        value.text = Utf16ToUtf8(text);
    } else if (type == REG_DWORD) {
        if (size != sizeof(uint32_t)) return ERROR_INVALID_PARAMETER;
        std::memcpy(&value.number, data, sizeof value.number);
    } else {
        return ERROR_INVALID_PARAMETER;
    }
    std::lock_guard<std::mutex> guard(StoreMutex());
    if (!IsOpen(key)) return ERROR_INVALID_HANDLE;
    const std::string path = key->path;
    if (path.empty()) return ERROR_ACCESS_DENIED;  // values live in keys, not in the root
    return Modify([&](Store& store, bool& changed) {
        StoredKey* stored = FindKey(store, path);
        if (stored == nullptr) {
            store.push_back(StoredKey{path, {}});
            stored = &store.back();
        }
        changed = true;
        for (StoredValue& existing : stored->values) {
            if (SameName(existing.name, value.name)) {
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
    if (OpenKeys().erase(key) == 0) return ERROR_INVALID_HANDLE;
    delete key;
    return ERROR_SUCCESS;
}

}  // namespace platform
