/*
 * Runs the toolkit on GTK 3 from one GLib main loop: it starts GTK, makes windows, and offers
 * timers, folder browsing and the clipboard. Work posted to the window registry reaches the loop
 * through Wake, which queues an idle callback that dispatches it. Timers are GLib sources, looked
 * up by the backend's own ids in sources_. Instances come from Create, because GTK must be
 * initialised before a window can be made.
 */
#include "toolkit/backend/gtk/gtk_backend.h"

#include <gtk/gtk.h>

#include "platform/text.h"
#include "toolkit/backend/gtk/gtk_folder_chooser.h"
#include "toolkit/backend/gtk/gtk_window.h"
#include "toolkit/host/native_backend.h"
#include "toolkit/host/window_registry.h"

namespace toolkit {
namespace {

struct TimerData {
    TimerCallback callback;
};

gboolean FireTimer(gpointer data) {
    // A copy: the callback may stop its own timer, which frees `data` once this returns.
    TimerCallback callback = static_cast<TimerData*>(data)->callback;
    callback();
    // The timer repeats until StopTimer or the destructor removes its source, so the source ids
    // kept in sources_ stay valid.
    return G_SOURCE_CONTINUE;
}

void FreeTimer(gpointer data) {
    delete static_cast<TimerData*>(data);
}

}  // namespace

std::unique_ptr<IBackend> CreateNativeBackend() {
    return CGtkBackend::Create();
}

std::unique_ptr<CGtkBackend> CGtkBackend::Create() {
    if (!gtk_init_check(nullptr, nullptr)) return nullptr;
    return std::unique_ptr<CGtkBackend>(new CGtkBackend());
}

CGtkBackend::CGtkBackend() {
    loop_ = g_main_loop_new(nullptr, FALSE);
}

CGtkBackend::~CGtkBackend() {
    for (const auto& [id, source] : sources_) g_source_remove(source);
    g_main_loop_unref(loop_);
}

std::unique_ptr<IWindowBackend> CGtkBackend::CreateWindow(IWindowEvents& events,
                                                          const WindowStyle& style) {
    return std::make_unique<CGtkWindow>(events, style);
}

int CGtkBackend::Run() {
    // The flag honours a Quit that came before Run, since g_main_loop_quit has no effect on a loop
    // that is not yet running. It is cleared afterwards so that Run can be entered again.
    if (!quitRequested_) g_main_loop_run(loop_);
    quitRequested_ = false;
    return exitCode_;
}

void CGtkBackend::Quit(int code) {
    exitCode_ = code;
    quitRequested_ = true;
    g_main_loop_quit(loop_);
}

void CGtkBackend::RunModal(const std::function<bool()>& done) {
    while (!done()) g_main_context_iteration(nullptr, TRUE);
}

int CGtkBackend::DispatchIdle(void* self) {
    // Cleared before dispatching, so a Wake during DispatchPosted queues another idle; clearing it
    // afterwards could lose that request.
    static_cast<CGtkBackend*>(self)->dispatchScheduled_ = false;
    CWindowRegistry::Instance().DispatchPosted();
    return G_SOURCE_REMOVE;
}

void CGtkBackend::Wake() {
    // g_idle_add is safe from any thread and wakes the context; one pending idle is enough.
    if (!dispatchScheduled_.exchange(true)) g_idle_add(&CGtkBackend::DispatchIdle, this);
    g_main_context_wakeup(nullptr);
}

uint64_t CGtkBackend::StartTimer(uint32_t intervalMs, TimerCallback callback) {
    // An interval of 0 becomes 1 ms, as a zero timeout would be ready on each pass of the loop.
    // GLib holds the TimerData and calls FreeTimer when the source is removed.
    unsigned source = g_timeout_add_full(G_PRIORITY_DEFAULT, intervalMs ? intervalMs : 1, FireTimer,
                                         new TimerData{std::move(callback)}, FreeTimer);
    if (!source) return 0;
    uint64_t id = nextTimer_++;
    sources_[id] = source;
    return id;
}

void CGtkBackend::StopTimer(uint64_t timer) {
    auto it = sources_.find(timer);
    if (it == sources_.end()) return;
    g_source_remove(it->second);
    sources_.erase(it);
}

std::optional<std::u16string> CGtkBackend::BrowseForFolder(IWindowBackend* owner,
                                                           const std::u16string& title,
                                                           const std::u16string& initial) {
    GtkWindow* parent = nullptr;
    if (auto* w = dynamic_cast<CGtkWindow*>(owner)) parent = w->Native();
    return RunGtkFolderChooser(parent, title, initial);
}

std::u16string CGtkBackend::ReadClipboard() {
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    // This runs the main loop while it waits, so other events and timers may be handled before it
    // returns.
    char* text = gtk_clipboard_wait_for_text(clipboard);
    if (!text) return {};
    std::u16string result = platform::Utf8ToUtf16(text);
    g_free(text);
    return result;
}

void CGtkBackend::WriteClipboard(const std::u16string& text) {
    std::string utf8 = platform::Utf16ToUtf8(text);
    gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), utf8.c_str(),
                           static_cast<int>(utf8.size()));
}

}  // namespace toolkit
