// clang-format off
#include "tests/windows/native_registry.h"

#include <windows.h>
// clang-format on

namespace native_registry {

// Reads values and deletes keys under HKEY_CURRENT_USER through Win32 directly. A value is fetched
// in one call into a fixed 1024-byte buffer, so one that is missing and one too large to fit both
// come back as nullopt.
std::optional<Value> Read(const std::u16string& subKey, const std::u16string& name) {
    BYTE buffer[1024] = {};
    DWORD size = sizeof buffer;
    DWORD type = 0;
    if (::RegGetValueW(HKEY_CURRENT_USER, reinterpret_cast<const wchar_t*>(subKey.c_str()),
                       reinterpret_cast<const wchar_t*>(name.c_str()), RRF_RT_ANY, &type, buffer,
                       &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    Value value;
    value.type = type;
    if (type == REG_SZ) {
        // size counts bytes, terminator included: "ab" gives 6, so three units are copied and the
        // trailing null is then stripped.
        value.text.assign(reinterpret_cast<const char16_t*>(buffer), size / 2);
        while (!value.text.empty() && value.text.back() == u'\0') value.text.pop_back();
    } else if (type == REG_DWORD && size == 4) {
        value.number = *reinterpret_cast<const DWORD*>(buffer);
    }
    return value;
}

void DeleteTree(const std::u16string& subKey) {
    ::RegDeleteTreeW(HKEY_CURRENT_USER, reinterpret_cast<const wchar_t*>(subKey.c_str()));
}

}  // namespace native_registry
