#include "toolkit/host/host_dialog.h"

#include "toolkit/host/ui_application.h"
#include "toolkit/host/window_registry.h"

namespace toolkit {

SHostDialog::SHostDialog(std::string layoutReference) : SHostWnd(std::move(layoutReference)) {}

SHostDialog::~SHostDialog() = default;

int SHostDialog::DoModal(WindowHandle owner) {
    SHostWnd* ownerWindow = FromHandle(owner);
    // An owner that is already disabled stays so afterwards: someone else disabled it.
    bool disabledOwner = false;
    if (ownerWindow && ownerWindow->IsWindowEnabled()) {
        ownerWindow->EnableWindow(false);
        disabledOwner = true;
    }
    // The window to give the user back once the dialog has gone.
    WindowHandle previouslyActive = nullptr;
    for (WindowHandle h : CWindowRegistry::Instance().Handles())
        if (SHostWnd* w = FromHandle(h); w && w->IsWindowActive()) previouslyActive = h;
    ended_ = false;
    code_ = 0;
    if (!Create(owner)) {
        if (disabledOwner) ownerWindow->EnableWindow(true);
        return 0;
    }
    CenterWindow(owner);
    SendMessage(WM_INITDIALOG, 0, 0);
    if (!ended_) {
        ShowWindow(SW_SHOWNORMAL);
        inModal_ = true;
        Application()->Backend().RunModal([this] { return ended_ || !Handle(); });
        inModal_ = false;
    }
    ShowWindow(SW_HIDE);
    // The owner may have been destroyed while the box was open (its timer ended the program).
    if (disabledOwner && (ownerWindow = FromHandle(owner))) ownerWindow->EnableWindow(true);
    // Activated again only when still shown: a window hidden meanwhile stays hidden.
    if (SHostWnd* previous = FromHandle(previouslyActive); previous && previous->IsWindowVisible())
        previous->ShowWindow(SW_SHOW);
    DestroyWindow();
    return code_;
}

void SHostDialog::EndDialog(int code) {
    if (ended_) return;
    ended_ = true;
    code_ = code;
    ShowWindow(SW_HIDE);
    if (Application()) Application()->Backend().Wake();
}

void SHostDialog::OnUnhandledKey(const KeyEvent& key) {
    if (key.key == Key::Escape) SendMessage(WM_COMMAND, MakeCommandWParam(IDCANCEL), 0);
}

LResult SHostDialog::DefWindowProc(uint32_t message, WParam wParam, LParam lParam) {
    if (message == WM_CLOSE) {
        EndDialog(static_cast<int>(IDCANCEL));
        return 0;
    }
    if (message == WM_COMMAND) {
        uint32_t id = CommandId(wParam);
        if (id == IDOK || id == IDCANCEL) {
            EndDialog(static_cast<int>(id));
            return 0;
        }
    }
    return SHostWnd::DefWindowProc(message, wParam, lParam);
}

}  // namespace toolkit
