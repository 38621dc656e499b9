#include "platform/registry.h"

// windows.h before the other system headers, which need its types.
// clang-format off
#include "platform/win/wide.h"
// clang-format on

#include <mutex>
#include <new>
#include <unordered_set>

namespace platform {

// The shared header's names are Win32's own names: its constants are macros here, so the code
// below uses the system's values directly, which the header's values equal.
struct RegistryKey {
    ::HKEY native = nullptr;
};

namespace {

RegistryKey currentUserRoot{reinterpret_cast<::HKEY>(static_cast<ULONG_PTR>(0x80000001))};

// The handles given out and not yet closed: a closed or made-up handle is refused rather than
// followed into freed memory.
std::mutex& OpenKeysMutex() {
    static std::mutex mutex;
    return mutex;
}
std::unordered_set<platform::HKEY>& OpenKeys() {
    static std::unordered_set<platform::HKEY> keys;
    return keys;
}

// The native key behind an open handle, or null.
::HKEY NativeOf(platform::HKEY key) {
    if (key == &currentUserRoot) return key->native;
    std::lock_guard<std::mutex> guard(OpenKeysMutex());
    return OpenKeys().count(key) != 0 ? key->native : nullptr;
}

LSTATUS Hand(::HKEY native, platform::HKEY* result) {
    try {
        auto* key = new RegistryKey{native};
        std::lock_guard<std::mutex> guard(OpenKeysMutex());
        OpenKeys().insert(key);
        *result = key;
        return ERROR_SUCCESS;
    } catch (const std::bad_alloc&) {
        ::RegCloseKey(native);
        return ERROR_OUTOFMEMORY;
    }
}

// Key names as both systems take them: parts separated by single backslashes, no leading
// one (a trailing one is allowed).
bool ValidSubKey(const char16_t* subKey) {
    if (subKey == nullptr || *subKey == u'\0') return true;
    if (*subKey == u'\\') return false;
    for (const char16_t* c = subKey; *c != u'\0'; ++c) {
        if (c[0] == u'\\' && c[1] == u'\\') return false;
    }
    return true;
}

}  // namespace

#pragma push_macro("HKEY_CURRENT_USER")
#undef HKEY_CURRENT_USER
platform::HKEY const HKEY_CURRENT_USER = &currentUserRoot;
#pragma pop_macro("HKEY_CURRENT_USER")

std::string RegistryStorePath() {
    return "HKEY_CURRENT_USER";
}

LSTATUS RegCreateKeyW(platform::HKEY key, const char16_t* subKey, platform::HKEY* result) {
    if (result == nullptr) return ERROR_INVALID_PARAMETER;
    const ::HKEY parent = NativeOf(key);
    if (parent == nullptr) return ERROR_INVALID_HANDLE;
    if (!ValidSubKey(subKey)) return ERROR_INVALID_PARAMETER;
    ::HKEY created = nullptr;
    const LSTATUS status =
        ::RegCreateKeyW(parent, reinterpret_cast<const wchar_t*>(subKey), &created);
    if (status != ERROR_SUCCESS) return status;
    return Hand(created, result);
}

LSTATUS RegOpenKeyW(platform::HKEY key, const char16_t* subKey, platform::HKEY* result) {
    if (result == nullptr) return ERROR_INVALID_PARAMETER;
    const ::HKEY parent = NativeOf(key);
    if (parent == nullptr) return ERROR_INVALID_HANDLE;
    if (!ValidSubKey(subKey)) return ERROR_INVALID_PARAMETER;
    ::HKEY opened = nullptr;
    const LSTATUS status = ::RegOpenKeyExW(parent, reinterpret_cast<const wchar_t*>(subKey), 0,
                                           KEY_READ | KEY_WRITE, &opened);
    if (status != ERROR_SUCCESS) return status;
    return Hand(opened, result);
}

LSTATUS RegSetValueExW(platform::HKEY key, const char16_t* valueName, uint32_t reserved,
                       uint32_t type, const uint8_t* data, uint32_t size) {
    if (data == nullptr && size != 0) return ERROR_INVALID_PARAMETER;
    if (type != REG_SZ && type != REG_DWORD) return ERROR_INVALID_PARAMETER;
    if (type == REG_DWORD && size != 4) return ERROR_INVALID_PARAMETER;
    if (type == REG_SZ && size % 2 != 0) return ERROR_INVALID_PARAMETER;  // UTF-16 units
    const ::HKEY native = NativeOf(key);
    if (native == nullptr) return ERROR_INVALID_HANDLE;
    return ::RegSetValueExW(native, reinterpret_cast<const wchar_t*>(valueName), reserved, type,
                            data, size);
}

LSTATUS RegQueryValueExW(platform::HKEY key, const char16_t* valueName, uint32_t* reserved,
                         uint32_t* type, uint8_t* data, uint32_t* size) {
    if (data != nullptr && size == nullptr) return ERROR_INVALID_PARAMETER;
    const ::HKEY native = NativeOf(key);
    if (native == nullptr) return ERROR_INVALID_HANDLE;
    DWORD t = 0;
    DWORD n = size != nullptr ? *size : 0;
    const LSTATUS status = ::RegQueryValueExW(native, reinterpret_cast<const wchar_t*>(valueName),
                                              reinterpret_cast<DWORD*>(reserved), &t, data,
                                              size != nullptr ? &n : nullptr);
    if (type != nullptr) *type = t;
    if (size != nullptr) *size = n;
    return status;
}

LSTATUS RegCloseKey(platform::HKEY key) {
    if (key == &currentUserRoot) return ERROR_SUCCESS;
    {
        std::lock_guard<std::mutex> guard(OpenKeysMutex());
        if (OpenKeys().erase(key) == 0) return ERROR_INVALID_HANDLE;
    }
    const LSTATUS status = ::RegCloseKey(key->native);
    delete key;
    return status;
}

}  // namespace platform
