#pragma once
// Opens a desktop shortcut file as the desktop would, with the system's own reader and
// launcher: GLib's on Linux, the shell's on Windows. Empty when the program was started,
// else "<not loadable>" or "<launch failed: ...>".
#include <filesystem>
#include <string>

namespace ui_test {

std::string OpenShortcut(const std::filesystem::path& file);

}  // namespace ui_test
