#pragma once
// The user's special folders. On Windows the shell answers; elsewhere the shared desktop of all
// users has no counterpart, so its id resolves to the desktop folder of the user running the
// program.
#include <string>

namespace platform {

inline constexpr int CSIDL_COMMON_DESKTOPDIRECTORY = 0x19;

// The folder's path, or an empty string when it cannot be resolved to an existing folder.
// Without a shell, the desktop is XDG_DESKTOP_DIR from the user's user-dirs.dirs (under
// XDG_CONFIG_HOME, else ~/.config), else ~/Desktop. Any other id gives an empty string.
std::u16string GetSpecialFolderPath(int csidl);

}  // namespace platform
