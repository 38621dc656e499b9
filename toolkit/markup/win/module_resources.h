#pragma once
// The resources that windres compiled into the executable, as the table a resource provider
// reads: every resource of a named type (UIDEF, LAYOUT, VALUES, IMG, ...) and every icon group,
// one entry per icon image with its pixel size as the variant. Simplified Chinese (0x0804) is
// the language asked for first. The bytes stay where the system mapped them, so the table
// lives as long as the program.
#include <vector>

#include "toolkit/markup/resource_provider.h"

namespace toolkit::win {

const std::vector<EmbeddedResource>& ModuleResources();

}  // namespace toolkit::win
