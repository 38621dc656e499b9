#pragma once
// The per-user registry: keys of names separated by backslashes under HKEY_CURRENT_USER, holding
// REG_SZ and REG_DWORD values. On Windows these are the system's own calls on the real hive.
// Elsewhere a small store stands in, kept in $XDG_CONFIG_HOME/kelvane/registry.json (or
// ~/.config/kelvane/registry.json): key and value names compare without regard to ASCII case,
// as they do on Windows; every change rewrites the file atomically, so a crash leaves either the
// old or the new store, and concurrent writers (threads or processes) never lose each other's
// changes. The calls keep the Windows shape so that code which writes the registry reads the
// same everywhere.
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

struct RegistryKey;
using HKEY = RegistryKey*;
using LSTATUS = int32_t;

extern HKEY const HKEY_CURRENT_USER;

inline constexpr uint32_t REG_SZ = 1;
inline constexpr uint32_t REG_DWORD = 4;

inline constexpr LSTATUS ERROR_SUCCESS = 0;
inline constexpr LSTATUS ERROR_FILE_NOT_FOUND = 2;
inline constexpr LSTATUS ERROR_ACCESS_DENIED = 5;
inline constexpr LSTATUS ERROR_INVALID_HANDLE = 6;
inline constexpr LSTATUS ERROR_INVALID_DATA = 13;
inline constexpr LSTATUS ERROR_WRITE_FAULT = 29;
inline constexpr LSTATUS ERROR_INVALID_PARAMETER = 87;
inline constexpr LSTATUS ERROR_MORE_DATA = 234;

// Creates the key (and the keys above it) or opens it when it exists. A null or empty subKey
// opens key itself. The handle in *result is released with RegCloseKey.
LSTATUS RegCreateKeyW(HKEY key, const char16_t* subKey, HKEY* result);

// Opens an existing key; ERROR_FILE_NOT_FOUND when there is none.
LSTATUS RegOpenKeyW(HKEY key, const char16_t* subKey, HKEY* result);

// Writes one value. REG_SZ data is UTF-16 text, its size in bytes (a terminating zero may be
// included); REG_DWORD data is 4 bytes. A null or empty valueName is the key's default value.
LSTATUS RegSetValueExW(HKEY key, const char16_t* valueName, uint32_t reserved, uint32_t type,
                       const uint8_t* data, uint32_t size);

// Reads one value. type, data and size may be null; on entry *size is the room in data, on
// return the bytes the value needs (REG_SZ text is returned with its terminating zero).
// ERROR_MORE_DATA when data is too small.
LSTATUS RegQueryValueExW(HKEY key, const char16_t* valueName, uint32_t* reserved, uint32_t* type,
                         uint8_t* data, uint32_t* size);

LSTATUS RegCloseKey(HKEY key);

// One value as the reader returns it: text for REG_SZ, number for REG_DWORD.
struct RegistryValue {
    uint32_t type = 0;
    std::u16string text;
    uint32_t number = 0;
};

// Reads subKey\valueName under root; nothing when the key or value does not exist.
std::optional<RegistryValue> ReadRegistryValue(HKEY root, const std::u16string& subKey,
                                               const std::u16string& valueName);

// Full path of the store file, for messages and tests ("HKEY_CURRENT_USER" on Windows).
std::string RegistryStorePath();

}  // namespace platform
