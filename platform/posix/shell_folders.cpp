/*
 * Finds the folder that stands for the desktop on a POSIX system. The user's own setting in
 * user-dirs.dirs comes first, then "Desktop" in the home folder, and the result is returned only
 * if that folder exists. Each failure on the way ends in an empty string, so callers need to test
 * for nothing else.
 */
#include "platform/shell_folders.h"

#include <optional>
#include <sstream>

#include "platform/file_io.h"
#include "platform/system.h"
#include "platform/text.h"

namespace platform {
namespace {

std::string AbsoluteEnv(const char* name) {
    const std::optional<std::string> value = GetEnvironmentText(name);
    // A relative path is treated like an unset variable.
    if (!value || value->empty() || value->front() != '/') return {};
    return *value;
}

// The file is written as shell assignments: NAME="$HOME/path" or NAME="/absolute/path", with
// backslash escapes inside the quotes. Anything else in it is not ours to interpret.
std::string DesktopFromUserDirs(const std::string& text, const std::string& home) {
    std::istringstream lines(text);
    std::string line;
    std::string found;
    while (std::getline(lines, line)) {
        const size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#') continue;
        static const std::string kKey = "XDG_DESKTOP_DIR=\"";
        // compare stops at the end of a short line, which then simply differs. Spaces around the
        // equals sign do not match, as they would not make an assignment in a shell either.
        if (line.compare(start, kKey.size(), kKey) != 0) continue;
        std::string value;
        bool closed = false;
        for (size_t i = start + kKey.size(); i < line.size(); ++i) {
            // The character after a backslash is taken as it is, so \" adds a quote to the value
            // instead of ending it.
            if (line[i] == '\\' && i + 1 < line.size()) {
                value.push_back(line[++i]);
            } else if (line[i] == '"') {
                closed = true;
                break;
            } else {
                value.push_back(line[i]);
            }
        }
        if (!closed) continue;
        static const std::string kHome = "$HOME";
        // $HOME counts only as a whole first segment: with home "/home/u", "$HOME/Desk" becomes
        // "/home/u/Desk", while "$HOMEX/Desk" falls to the next branch and is skipped for not
        // starting with a slash.
        if (value.compare(0, kHome.size(), kHome) == 0 &&
            (value.size() == kHome.size() || value[kHome.size()] == '/')) {
            if (home.empty()) continue;
            value = home + value.substr(kHome.size());
        } else if (value.empty() || value.front() != '/') {
            continue;
        }
        found = value;  // the last assignment wins, as it would in a shell
    }
    return found;
}

std::string UserDesktopFolder() {
    const std::string home = AbsoluteEnv("HOME");
    std::string configHome = AbsoluteEnv("XDG_CONFIG_HOME");
    if (configHome.empty() && !home.empty()) configHome = home + "/.config";
    std::string desktop;
    std::string text;
    if (!configHome.empty() && ReadWholeFile(configHome + "/user-dirs.dirs", text)) {
        desktop = DesktopFromUserDirs(text, home);
    }
    if (desktop.empty() && !home.empty()) desktop = home + "/Desktop";
    while (desktop.size() > 1 && desktop.back() == '/') desktop.pop_back();
    // Trailing slashes are gone by now, except that a bare "/" is kept.
    return desktop;
}

}  // namespace

std::u16string GetSpecialFolderPath(int csidl) {
    if (csidl != CSIDL_COMMON_DESKTOPDIRECTORY) return {};
    const std::string desktop = UserDesktopFolder();
    if (desktop.empty() || !IsFolder(desktop)) return {};
    return Utf8ToUtf16(desktop);
}

}  // namespace platform
