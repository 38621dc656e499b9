#pragma once
// <gdiplus.h> with what it expects around it: the Windows headers (without their min/max
// macros), the COM declarations, and std::min/std::max where GDI+ looks for them. Like the
// Windows headers it comes after the toolkit's own.
// clang-format off
#include "toolkit/base/win/windows_headers.h"
// GDI+ needs the COM declarations that WIN32_LEAN_AND_MEAN leaves out of <windows.h>.
#include <objidl.h>
// clang-format on

#include <algorithm>
namespace Gdiplus {
using std::max;
using std::min;
}  // namespace Gdiplus
#include <gdiplus.h>
