#pragma once
// The Windows, shell and input-method headers for the toolkit's Win32 files. Include it after
// the toolkit's own headers: it removes the Windows macros that would rename the toolkit's
// methods of the same names (CreateWindow, SendMessage, PostMessage, DrawText, ...); the Win32
// calls are written with their W names. GDI+ comes on top of it (render/gdiplus/gdiplus_headers.h).
// The toolkit's message constants carry Windows' names and values; they are read before
// <windows.h> makes those names macros.
#ifndef NOMINMAX
#define NOMINMAX
#endif
// clang-format off
#include "toolkit/base/messages.h"
#include <windows.h>
#include <imm.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <windowsx.h>
#include <winver.h>
// clang-format on

#undef CreateWindow
#undef SendMessage
#undef PostMessage
#undef DrawText
#undef FindResource
#undef IsWindow
#undef LoadImage
#undef GetObject
