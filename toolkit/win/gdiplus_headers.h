#pragma once
// <gdiplus.h> with what it expects around it: the Windows headers without their min/max
// macros, and std::min/std::max where GDI+ looks for them.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
namespace Gdiplus {
using std::max;
using std::min;
}  // namespace Gdiplus
#include <gdiplus.h>
