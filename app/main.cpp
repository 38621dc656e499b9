// kelvane: the installer. Takes no arguments; everything it needs is embedded or a setting.
#include <memory>
#include <string>

#include "app/res/embedded_resources.h"
#include "app/res/named_control_ids.h"
#include "app/res/ui_resources.h"
#include "platform/file_io.h"
#include "platform/session_claim.h"
#include "platform/system.h"
#include "toolkit/host/native_backend.h"
#include "toolkit/host/ui_application.h"
#include "toolkit/markup/resource_provider.h"
#include "toolkit/render/image_decoder.h"
#include "ui/main_dlg.h"

namespace {

// Relative paths (the debug log's marker file, a relative install folder) resolve against
// the program's own folder, as they would for a program started by double-click.
void EnterProgramFolder() {
    const std::string self = platform::ExecutablePath();
    const size_t slash = self.find_last_of("/\\");
    if (slash == std::string::npos) return;
    // A program at the top of a file system keeps the separator: "/" or "C:\\".
    const bool top = slash == 0 || (slash == 2 && self[1] == ':');
    platform::SetCurrentFolder(self.substr(0, top ? slash + 1 : slash));
}

// Two installers would download into one folder, and one's stop would delete what the other
// counts as done: one runs per user session (and display), and a second start brings its
// window to the front instead.
constexpr char kSessionName[] = "kelvane-installer";

// The claim when this is the session's first installer; null when one already runs and has
// been asked to come forward. A holder that is ending gives way within the wait.
std::unique_ptr<platform::CSessionClaim> ClaimSessionOrWakeHolder() {
    for (int attempt = 0; attempt < 30; ++attempt) {
        if (std::unique_ptr<platform::CSessionClaim> claim = platform::ClaimSession(kSessionName))
            return claim;
        if (platform::WakeSessionHolder(kSessionName)) return nullptr;
        platform::SleepMs(100);
    }
    return nullptr;
}

}  // namespace

int main() {
    // The decoder is named before anything else is set up and made once the display is open;
    // the application then draws with it instead of its built-in one.
    const std::string decoderName = "imgdecoder-gdip";
    EnterProgramFolder();
    // Held until the process ends: the engine's last clean-up after the window has gone is
    // still this installer's.
    const std::unique_ptr<platform::CSessionClaim> claim = ClaimSessionOrWakeHolder();
    if (!claim) return 0;

    std::unique_ptr<toolkit::IBackend> backend = toolkit::CreateNativeBackend();
    if (!backend) {
        platform::OutputDebugText("kelvane: cannot open a display\n");
        return 1;
    }
    std::unique_ptr<toolkit::IImageDecoder> decoder = toolkit::CreateImageDecoder(decoderName);
    // Declared before the application so that it is released after it.
    auto resources =
        std::make_shared<const toolkit::CResourceProvider>(kelvane::EmbeddedResources());
    int exitCode = 0;
    {
        toolkit::CUiApplication app(std::move(backend));
        // GDI+ decodes the pictures on Windows; Linux reads the same PNGs through cairo.
        app.SetImageDecoder(std::move(decoder));
        app.RegisterNamedIds(kelvane::kNamedControlIds);
        if (!app.AddResourceProvider(resources, kelvane::kUiDefinition)) {
            platform::OutputDebugText("kelvane: the embedded UI definition cannot be read\n");
            return 1;
        }
        auto window = std::make_unique<CMainDlg>();
        if (window->Create(nullptr, 0, 0, 0, 0) == nullptr) {
            platform::OutputDebugText("kelvane: the main window cannot be made\n");
            return 1;
        }
        window->SendMessage(toolkit::WM_INITDIALOG, 0, 0);
        window->CenterWindow();
        window->ShowWindow(toolkit::SW_SHOWNORMAL);
        // Heard on the claim's own thread; the window comes forward on the UI thread.
        claim->Listen([handle = window->Handle()] {
            toolkit::PostMessage(handle, toolkit::WM_BRINGTOFRONT);
        });
        exitCode = app.Run();
        // The window goes first: its destructor stops the engine while the application lives.
        window.reset();
    }
    return exitCode;
}
