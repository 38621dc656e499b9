#include "ui/message_box.h"

#include "toolkit/host/ui_application.h"

namespace {

std::u16string FromStringTable(const std::u16string& reference) {
    // Without a running toolkit the reference stays and is resolved when the caption is set.
    auto* app = toolkit::CUiApplication::Instance();
    return app ? app->Definition().ResolveText(reference) : reference;
}

}  // namespace

MessageBoxButtons::MessageBoxButtons(int32_t mode)
    : mode(mode),
      okText(FromStringTable(u"@string/btn_text_ok")),
      cancelText(FromStringTable(u"@string/btn_text_cancel")) {}

CMessageBox::CMessageBox(std::u16string message, MessageBoxButtons buttons)
    : SHostDialog(kLayout), message_(std::move(message)), buttons_(std::move(buttons)) {}

toolkit::LResult CMessageBox::OnInitDialog() {
    exitButton_ = FindChildByName("btn_exit");
    cancelButton_ = FindChildByName("btn_cancel");
    okButton_ = FindChildByName("btn_ok");
    if (toolkit::CControl* text = FindChildByName("text_msg")) text->SetText(message_);
    ArrangeButtons();
    return 0;
}

void CMessageBox::ArrangeButtons() {
    if (cancelButton_) {
        cancelButton_->SetText(buttons_.cancelText);
        cancelButton_->SetVisible(false);
    }
    if (okButton_) {
        okButton_->SetText(buttons_.okText);
        okButton_->SetVisible(false);
    }
    if (buttons_.mode == 1) {
        // A single button takes the primary look, centred alone.
        if (okButton_) {
            okButton_->SetAttribute("skin", "skin_btn_bkg1");
            okButton_->SetAttribute("pos", "|-62,120,@124,@36");
            okButton_->SetVisible(true);
        }
    } else if (buttons_.mode == 0) {
        if (okButton_) {
            okButton_->SetAttribute("skin", "skin_btn_bkg2");
            okButton_->SetAttribute("pos", "|-136,120,@124,@36");
            okButton_->SetVisible(true);
        }
        if (cancelButton_) {
            cancelButton_->SetAttribute("skin", "skin_btn_bkg1");
            cancelButton_->SetVisible(true);
        }
    }
}

bool CMessageBox::OnCommand(uint32_t, const std::string& name) {
    if (name == "btn_ok" || name == "btn_exit") {
        EndDialog(kFirstButton);
        return true;
    }
    if (name == "btn_cancel" || name == "btn_close") {
        EndDialog(kSecondButton);
        return true;
    }
    // Commands with the dialog ids 1 and 2 end the box through the dialog's own handling.
    return false;
}

void CMessageBox::OnUnhandledKey(const toolkit::KeyEvent& key) {
    if (key.key == toolkit::Key::Enter) {
        // Only a button the user can see and press: a box without one waits for its close.
        if (okButton_ && okButton_->IsVisibleInTree() && okButton_->IsEnabledInTree())
            OnCommand(0, "btn_ok");
        return;
    }
    SHostDialog::OnUnhandledKey(key);
}

int ShowMessageBox(toolkit::WindowHandle owner, const std::u16string& message,
                   const MessageBoxButtons& buttons) {
    CMessageBox box(message, buttons);
    return box.DoModal(owner);
}
