/*
 * Looks up one registry value in two queries, the first for its size and the second for its bytes,
 * and returns nothing when the open or either query fails.
 */
#include <cstring>
#include <vector>

#include "platform/registry.h"

namespace platform {

std::optional<RegistryValue> ReadRegistryValue(HKEY root, const std::u16string& subKey,
                                               const std::u16string& valueName) {
    HKEY key = nullptr;
    if (RegOpenKeyW(root, subKey.c_str(), &key) != ERROR_SUCCESS) return std::nullopt;
    RegistryValue result;
    uint32_t size = 0;
    std::optional<RegistryValue> found;
    if (RegQueryValueExW(key, valueName.c_str(), nullptr, &result.type, nullptr, &size) ==
        ERROR_SUCCESS) {
        std::vector<uint8_t> bytes(size);
        if (RegQueryValueExW(key, valueName.c_str(), nullptr, &result.type, bytes.data(), &size) ==
            ERROR_SUCCESS) {
            if (result.type == REG_SZ) {
                // The second query has set size again, in bytes: "ab" with its terminating zero is
                // 6, so 3 units, of which the last is dropped below.
                result.text.resize(size / 2);
                std::memcpy(result.text.data(), bytes.data(), result.text.size() * 2);
                if (!result.text.empty() && result.text.back() == u'\0') result.text.pop_back();
            } else if (size == sizeof result.number) {
                std::memcpy(&result.number, bytes.data(), sizeof result.number);
            }
            found = std::move(result);
        }
    }
    // Reached whether or not a value was found, so the handle is always released.
    RegCloseKey(key);
    return found;
}

}  // namespace platform
