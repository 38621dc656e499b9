#pragma once
// Desktop shortcuts: a desktop entry file in the desktop folder that starts a program.
#include <string>

// The text of the desktop entry that starts target with arguments (split as a Windows
// command line would be) in the target's folder. Targets are Windows programs: where the
// system starts those through a runner (platform::WindowsProgramRunner), Exec starts the
// target through it and TryExec names it. Exposed so the quoting can be checked.
std::string MakeDesktopEntry(const std::u16string& target, const std::u16string& name,
                             const std::u16string& description, const std::u16string& arguments,
                             const std::u16string& icon);

// Writes "<desktop>/<name>.desktop" for target, replacing any shortcut of that name, with
// the run bit set so that desktops start it. Empty description and icon are left out. False
// when the desktop folder cannot be resolved, the name could not be a file name, or the file
// could not be written; then nothing new is on the desktop.
bool CreateDesktopShortcut(const std::u16string& target, const std::u16string& name,
                           const std::u16string& description, const std::u16string& arguments,
                           const std::u16string& icon);
