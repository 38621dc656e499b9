#include "toolkit/backend/gtk/gtk_folder_chooser.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/text.h"

namespace toolkit {
namespace {

// Room left around the chooser so that its frame and a panel still fit.
constexpr int kScreenMargin = 24;
// The installer speaks Simplified Chinese; GTK's catalogue for it names its labels.
constexpr const char* kInstallerLanguage = "zh_CN";

// GTK translates the chooser's labels as it builds them and as its sidebar and list fill in,
// so the installer's language holds for as long as the chooser is open. LANGUAGE has no
// effect under the untranslated "C" locale; its UTF-8 twin reads the same but lets it act.
class InstallerLanguage {
  public:
    InstallerLanguage() {
        const char* messages = std::setlocale(LC_MESSAGES, nullptr);
        if (messages != nullptr &&
            (std::strcmp(messages, "C") == 0 || std::strcmp(messages, "POSIX") == 0)) {
            std::setlocale(LC_MESSAGES, "C.UTF-8");
        }
        if (const char* old = std::getenv("LANGUAGE")) previous_ = old;
        g_setenv("LANGUAGE", kInstallerLanguage, TRUE);
    }
    ~InstallerLanguage() {
        // What programs started later inherit stays the user's.
        if (previous_) {
            g_setenv("LANGUAGE", previous_->c_str(), TRUE);
        } else {
            g_unsetenv("LANGUAGE");
        }
    }
    InstallerLanguage(const InstallerLanguage&) = delete;
    InstallerLanguage& operator=(const InstallerLanguage&) = delete;

  private:
    std::optional<std::string> previous_;
};

Rect WorkAreaOf(GtkWidget* widget) {
    GdkDisplay* display = gtk_widget_get_display(widget);
    GdkWindow* window = gtk_widget_get_window(widget);
    GdkMonitor* monitor = window ? gdk_display_get_monitor_at_window(display, window) : nullptr;
    if (!monitor) monitor = gdk_display_get_primary_monitor(display);
    if (!monitor) monitor = gdk_display_get_monitor(display, 0);
    GdkRectangle area{0, 0, kFolderChooserSize.width, kFolderChooserSize.height};
    if (monitor) gdk_monitor_get_workarea(monitor, &area);
    return {area.x, area.y, area.x + area.width, area.y + area.height};
}

struct Placement {
    GtkWindow* parent;
};

// The chooser sets its own default size when it is realized and again as it fills in (the
// desktop's saved size, or one from its font: 1096x822 with common fonts), and window
// managers place dialogs by their own rules. So the fitted size is its largest, and the
// position is given explicitly, which window managers keep to.
void FitAndCentre(GtkWidget* dialog, gpointer data) {
    GtkWindow* parent = static_cast<Placement*>(data)->parent;
    std::optional<Rect> owner;
    if (parent != nullptr && gtk_widget_get_realized(GTK_WIDGET(parent))) {
        int x = 0, y = 0, width = 0, height = 0;
        gtk_window_get_position(parent, &x, &y);
        gtk_window_get_size(parent, &width, &height);
        owner = Rect{x, y, x + width, y + height};
    }
    const Rect place =
        PlaceOnOwner(kFolderChooserSize, owner, WorkAreaOf(parent ? GTK_WIDGET(parent) : dialog));
    GdkGeometry limits{};
    limits.max_width = place.Width();
    limits.max_height = place.Height();
    gtk_window_set_geometry_hints(GTK_WINDOW(dialog), nullptr, &limits, GDK_HINT_MAX_SIZE);
    gtk_window_set_default_size(GTK_WINDOW(dialog), place.Width(), place.Height());
    gtk_window_resize(GTK_WINDOW(dialog), place.Width(), place.Height());
    gtk_window_move(GTK_WINDOW(dialog), place.left, place.top);
}

}  // namespace

Rect PlaceOnOwner(Size wanted, const std::optional<Rect>& owner, const Rect& workArea) {
    const int width = std::max(1, std::min(wanted.width, workArea.Width() - 2 * kScreenMargin));
    const int height = std::max(1, std::min(wanted.height, workArea.Height() - 2 * kScreenMargin));
    const Rect centre = owner.value_or(workArea);
    int left = centre.left + (centre.Width() - width) / 2;
    int top = centre.top + (centre.Height() - height) / 2;
    left = std::clamp(left, workArea.left, std::max(workArea.left, workArea.right - width));
    top = std::clamp(top, workArea.top, std::max(workArea.top, workArea.bottom - height));
    return {left, top, left + width, top + height};
}

std::optional<std::u16string> RunGtkFolderChooser(GtkWindow* parent, const std::u16string& title,
                                                  const std::u16string& initial) {
    InstallerLanguage language;
    const std::string title8 = platform::Utf16ToUtf8(title);
    GtkWidget* dialog = gtk_file_chooser_dialog_new(
        title8.c_str(), parent, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "取消", GTK_RESPONSE_CANCEL,
        "选择", GTK_RESPONSE_ACCEPT, nullptr);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    Placement placement{parent};
    g_signal_connect_after(dialog, "realize", G_CALLBACK(FitAndCentre), &placement);
    // Start from the top of the file system, the counterpart of the computer's drives, with the
    // current folder (or what of it exists) selected inside its own folder.
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), "/");
    std::string folder = platform::Utf16ToUtf8(initial);
    while (!folder.empty() && folder != "/" && !g_file_test(folder.c_str(), G_FILE_TEST_IS_DIR)) {
        gchar* up = g_path_get_dirname(folder.c_str());
        folder = std::string(up) == folder ? std::string() : std::string(up);
        g_free(up);
    }
    if (!folder.empty() && folder != "/" && g_path_is_absolute(folder.c_str()))
        gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(dialog), folder.c_str());
    gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(dialog), TRUE);
    gtk_file_chooser_set_create_folders(GTK_FILE_CHOOSER(dialog), TRUE);
    std::optional<std::u16string> result;
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        // Only folders with a local path count (a network location has none).
        if (char* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
            if (*path) result = platform::Utf8ToUtf16(path);
            g_free(path);
        }
    }
    gtk_widget_destroy(dialog);
    return result;
}

}  // namespace toolkit
