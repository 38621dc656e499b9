#include "platform/registry.h"

// windows.h before the other system headers, which need its types.
// clang-format off
#include "platform/win/wide.h"
// clang-format on

namespace platform {

// The shared header's names are Win32's own names: its constants are macros here, so the code
// below uses the system's values directly, which the header's values equal.
struct RegistryKey {
    ::HKEY native = nullptr;
    bool root = false;  // a predefined key, never closed
};

namespace {

RegistryKey currentUserRoot{reinterpret_cast<::HKEY>(static_cast<ULONG_PTR>(0x80000001)), true};

bool Valid(platform::HKEY key) {
    return key != nullptr && key->native != nullptr;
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
    if (!Valid(key) || result == nullptr) return ERROR_INVALID_PARAMETER;
    ::HKEY created = nullptr;
    const LSTATUS status =
        ::RegCreateKeyW(key->native, reinterpret_cast<const wchar_t*>(subKey), &created);
    if (status != ERROR_SUCCESS) return status;
    *result = new RegistryKey{created, false};
    return ERROR_SUCCESS;
}

LSTATUS RegOpenKeyW(platform::HKEY key, const char16_t* subKey, platform::HKEY* result) {
    if (!Valid(key) || result == nullptr) return ERROR_INVALID_PARAMETER;
    ::HKEY opened = nullptr;
    const LSTATUS status = ::RegOpenKeyExW(key->native, reinterpret_cast<const wchar_t*>(subKey), 0,
                                           KEY_READ | KEY_WRITE, &opened);
    if (status != ERROR_SUCCESS) return status;
    *result = new RegistryKey{opened, false};
    return ERROR_SUCCESS;
}

LSTATUS RegSetValueExW(platform::HKEY key, const char16_t* valueName, uint32_t reserved,
                       uint32_t type, const uint8_t* data, uint32_t size) {
    if (!Valid(key)) return ERROR_INVALID_HANDLE;
    if (type != REG_SZ && type != REG_DWORD) return ERROR_INVALID_PARAMETER;
    if (type == REG_DWORD && size != 4) return ERROR_INVALID_PARAMETER;
    return ::RegSetValueExW(key->native, reinterpret_cast<const wchar_t*>(valueName), reserved,
                            type, data, size);
}

LSTATUS RegQueryValueExW(platform::HKEY key, const char16_t* valueName, uint32_t* reserved,
                         uint32_t* type, uint8_t* data, uint32_t* size) {
    if (!Valid(key)) return ERROR_INVALID_HANDLE;
    DWORD t = 0;
    DWORD n = size != nullptr ? *size : 0;
    const LSTATUS status = ::RegQueryValueExW(
        key->native, reinterpret_cast<const wchar_t*>(valueName),
        reinterpret_cast<DWORD*>(reserved), &t, data, size != nullptr ? &n : nullptr);
    if (type != nullptr) *type = t;
    if (size != nullptr) *size = n;
    return status;
}

LSTATUS RegCloseKey(platform::HKEY key) {
    if (key == nullptr) return ERROR_INVALID_HANDLE;
    if (key->root) return ERROR_SUCCESS;
    const LSTATUS status = ::RegCloseKey(key->native);
    delete key;
    return status;
}

}  // namespace platform
