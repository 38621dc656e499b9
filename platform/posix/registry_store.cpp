/*
 * Keeps the registry's keys and values in a JSON file and provides the lookups on the loaded form.
 * Each load turns the whole file into a Store, a flat list of keys with full paths, in which a
 * parent key may be present only through its children. ModifyStore is the one way to change the
 * file: it takes the file lock, loads, runs the caller's change and saves if asked. Loading must
 * come after locking, or a change could be applied to a store that another process has since
 * replaced.
 */
#include "platform/posix/registry_store.h"

#include <fcntl.h>
#include <pwd.h>
#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_io.h"
#include "platform/system.h"

namespace platform {

namespace posix {

namespace {

constexpr const char* kRootName = "HKEY_CURRENT_USER";

// Below path, or path itself.
bool IsWithin(std::string_view child, std::string_view path) {
    if (path.empty()) return true;
    if (child.size() < path.size()) return false;
    // A matching prefix is not enough; it must end at a segment border. "Soft\App" is within
    // "Soft", but "Software" is not, because the character after the prefix is "w" and not a
    // backslash.
    if (!SameName(child.substr(0, path.size()), path)) return false;
    return child.size() == path.size() || child[path.size()] == '\\';
}

std::string ConfigFolder() {
    // A relative path in the variable is ignored, since it would make the store's place depend on
    // the current directory.
    if (auto xdg = GetEnvironmentText("XDG_CONFIG_HOME");
        xdg && !xdg->empty() && (*xdg)[0] == '/') {
        return *xdg;
    }
    std::string home = GetEnvironmentText("HOME").value_or("");
    if (home.empty()) {
        struct passwd entry {};
        struct passwd* found = nullptr;
        std::vector<char> buffer(16384);
        // getpwuid_r returns 0 even when the user has no entry and reports that by a null found,
        // so both are tested. pw_dir points into buffer and is copied while that still exists.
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
    // Starting at 1 skips the leading slash. For "/home/u/.config" the loop makes "/home",
    // "/home/u" and "/home/u/.config" in turn, and those that exist already answer EEXIST.
    size_t pos = 1;
    while (pos <= folder.size()) {
        size_t next = folder.find('/', pos);
        if (next == std::string::npos) next = folder.size();
        const std::string part = folder.substr(0, next);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return ErrorFromErrno(errno);
        pos = next + 1;
    }
    // EEXIST is also the answer when a plain file has the name, so the last component is checked
    // to be a folder.
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return ERROR_WRITE_FAULT;
    return ERROR_SUCCESS;
}

LSTATUS ParseStore(const std::string& bytes, Store& store) {
    rapidjson::Document doc;
    doc.Parse(bytes.data(), bytes.size());
    // Whatever does not have the expected shape fails the whole load rather than being skipped: a
    // skipped entry would be missing from the next save and so be lost. On failure store may
    // already hold some keys, so callers must not use it.
    if (doc.HasParseError() || !doc.IsObject()) return ERROR_INVALID_DATA;
    const auto root = doc.FindMember(kRootName);
    // An object without the root member counts as an empty store.
    if (root == doc.MemberEnd()) return ERROR_SUCCESS;
    if (!root->value.IsObject()) return ERROR_INVALID_DATA;
    for (const auto& keyMember : root->value.GetObject()) {
        if (!keyMember.value.IsObject()) return ERROR_INVALID_DATA;
        StoredKey key;
        // Names and texts are copied with their lengths, so a zero character inside one does not
        // cut it short.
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
            // Two types are enough here: RegSetValueExW and ParseStore refuse all others, so what
            // is not REG_SZ is a REG_DWORD. A new type must be added in all three places.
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

// The new store goes to a temporary file that is flushed and renamed over the old one: a
// crash at any moment leaves one complete store, never a torn one.
LSTATUS SaveStore(const Store& store) {
    if (!WriteFileReplacing(RegistryStorePath(), SerializeStore(store), 0600)) {
        return ERROR_WRITE_FAULT;
    }
    // The rename itself must reach the disk too.
    const int dir = ::open(StoreFolder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that cannot be opened is no error at this point, because the new store is already
    // in place.
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return ERROR_SUCCESS;
}

}  // namespace

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // Only A to Z are folded. The bytes of non-ASCII UTF-8 characters fall outside that range
        // and must match exactly, so "É" and "é" are different names.
        const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
}

// Finds only a key with an entry of its own, unlike KeyExists, which also accepts parents. The
// pointer is into the vector and is good only until the store grows or shrinks.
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

LSTATUS LoadStore(Store& store) {
    store.clear();
    const std::string path = RegistryStorePath();
    struct stat st {};
    // Only a missing file means an empty store. Other failures go on to the read and come back as
    // an error, which keeps ModifyStore from saving an almost empty store over one it could not
    // read.
    if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) return ERROR_SUCCESS;  // nothing yet
    std::string bytes;
    if (!ReadWholeFile(path, bytes)) return ERROR_INVALID_DATA;
    return ParseStore(bytes, store);
}

// Runs change on the current store under both locks and saves the store when it asks to.
// The file lock keeps writers in other processes from overwriting each other's changes.
LSTATUS ModifyStore(const std::function<LSTATUS(Store&, bool& changed)>& change) {
    const std::string folder = StoreFolder();
    if (const LSTATUS made = MakeFolders(folder); made != ERROR_SUCCESS) return made;
    const std::string lockPath = folder + "/registry.lock";
    // The lock is on a file of its own because saving replaces the store file: a lock on that
    // would stay with the old file, while the next process locked the new one.
    const int lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFd < 0) return ErrorFromErrno(errno);
    while (::flock(lockFd, LOCK_EX) != 0 && errno == EINTR) {
    }
    Store store;
    LSTATUS result = LoadStore(store);
    if (result == ERROR_SUCCESS) {
        bool changed = false;
        result = change(store, changed);
        // A change that fails or leaves changed false writes nothing, so the file keeps its former
        // content.
        if (result == ERROR_SUCCESS && changed) result = SaveStore(store);
    }
    ::close(lockFd);  // releases the lock
    return result;
}

}  // namespace posix

std::string RegistryStorePath() {
    return posix::StoreFolder() + "/registry.json";
}

}  // namespace platform
