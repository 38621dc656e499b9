/*
 * Loads the desktop entry through GIO and launches it without files or a launch context, returning
 * each failure as text.
 */
#include "tests/ui/open_shortcut.h"

#include <gio/gdesktopappinfo.h>

namespace ui_test {

std::string OpenShortcut(const std::filesystem::path& file) {
    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(file.c_str());
    // Null also when the entry's program is not found on PATH.
    if (info == nullptr) return "<not loadable>";
    GError* error = nullptr;
    const bool launched = g_app_info_launch(G_APP_INFO(info), nullptr, nullptr, &error);
    g_object_unref(info);
    if (!launched) {
        const std::string message = error != nullptr ? error->message : "";
        g_clear_error(&error);
        return "<launch failed: " + message + ">";
    }
    return {};
}

}  // namespace ui_test
