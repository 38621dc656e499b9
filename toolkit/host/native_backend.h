#pragma once
// The backend of the system this build is for: GTK windows on Linux, Win32 windows on
// Windows. Null when no window can be opened (no display).
#include <memory>

#include "toolkit/host/backend.h"

namespace toolkit {

std::unique_ptr<IBackend> CreateNativeBackend();

}  // namespace toolkit
