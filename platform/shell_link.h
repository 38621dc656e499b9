#pragma once
// A shortcut file that starts a program: a shell link (.lnk) where the shell has them, a
// desktop entry (.desktop, with its run bit set) elsewhere.
#include <string>

namespace platform {

// Writes the shortcut called name into folder, replacing one of that name. name must be a plain
// file name (the caller checks). False when the shortcut could not be written.
bool CreateShellLink(const std::u16string& folder, const std::u16string& name,
                     const std::u16string& target, const std::u16string& description,
                     const std::u16string& arguments, const std::u16string& icon);

// Removes the shortcut called name from folder (a link there goes as a link; a folder of that
// name stays). name must be a plain file name. True when no shortcut of that name is left.
bool RemoveShellLink(const std::u16string& folder, const std::u16string& name);

}  // namespace platform
