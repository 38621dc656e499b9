#pragma once
// The program's UI resources, compiled in at build time (app/res/resources.cmake).
#include <span>

#include "toolkit/markup/resource_provider.h"

namespace kelvane {

std::span<const toolkit::EmbeddedResource> EmbeddedResources();

}  // namespace kelvane
