// On Windows the UI resources are the executable's own (app/res/resources.cmake compiles them
// with windres); the table is read from the module.
#include "app/res/embedded_resources.h"
#include "toolkit/markup/win/module_resources.h"

namespace kelvane {

std::span<const toolkit::EmbeddedResource> EmbeddedResources() {
    return toolkit::win::ModuleResources();
}

}  // namespace kelvane
