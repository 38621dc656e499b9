#pragma once
// The registry read through the system's own calls, in a unit of its own: the code under test
// uses Win32's names for its registry calls, which windows.h turns into macros.
#include <cstdint>
#include <optional>
#include <string>

namespace native_registry {

struct Value {
    uint32_t type = 0;
    std::u16string text;
    uint32_t number = 0;
};

// subKey\name under HKEY_CURRENT_USER, or nothing.
std::optional<Value> Read(const std::u16string& subKey, const std::u16string& name);
void DeleteTree(const std::u16string& subKey);

}  // namespace native_registry
