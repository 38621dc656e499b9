#pragma once
// The program's own UI resources by reference, in the order the program knows them.
#include <array>

namespace kelvane {

struct UiResource {
    const char* reference;
    const char* type;
    const char* name;
};

extern const std::array<UiResource, 21> kUiResources;

// The UI definition every layout uses.
inline constexpr const char* kUiDefinition = "uidef:xml_init";

}  // namespace kelvane
