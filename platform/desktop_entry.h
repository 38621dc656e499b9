#pragma once
// The text of a freedesktop desktop entry, the shortcut file of desktops without shell links.
// Plain text work, shared by every system so that its quoting can be tested anywhere.
#include <string>

namespace platform {

// The desktop entry that starts target with arguments (split as a Windows command line would
// be) in the target's folder. Targets are Windows programs: where the system starts those
// through a runner (WindowsProgramRunner), Exec starts the target through it and TryExec
// names it. Empty description and icon are left out.
std::string MakeDesktopEntry(const std::u16string& target, const std::u16string& name,
                             const std::u16string& description, const std::u16string& arguments,
                             const std::u16string& icon);

}  // namespace platform
