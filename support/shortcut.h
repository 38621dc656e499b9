#pragma once
// Desktop shortcuts: a shortcut file on the all-users desktop that starts a program.
#include <string>

// Writes the shortcut called name for target on the desktop (platform/shell_link.h says which
// kind of file), replacing any shortcut of that name. Empty description and icon are left out.
// False when the target is not a full path within the system's path limits, the desktop folder
// cannot be resolved, the name could not be a file name, or the file could not be written; then
// nothing new is on the desktop.
bool CreateDesktopShortcut(const std::u16string& target, const std::u16string& name,
                           const std::u16string& description, const std::u16string& arguments,
                           const std::u16string& icon);

// Removes the desktop's shortcut called name, if there is one. False when the desktop folder
// cannot be resolved, the name could not be a file name, or a shortcut of that name is left.
bool RemoveDesktopShortcut(const std::u16string& name);
