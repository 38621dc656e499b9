#pragma once
// The program's own modal message box: a translucent panel with a close button, a centred
// message of one or more lines, and one or two buttons.
#include <cstdint>
#include <string>

#include "toolkit/host/host_dialog.h"

// Mode 0: two buttons; 1: one button; any other value: none.
struct MessageBoxButtons {
    // The captions come from the string table ("确定" and "取消"); callers may replace them.
    explicit MessageBoxButtons(int32_t mode = 0);

    int32_t mode;
    std::u16string okText;
    std::u16string cancelText;
};

class CMessageBox : public toolkit::SHostDialog {
  public:
    static constexpr const char* kLayout = "LAYOUT:XML_DLG_MESSAGE_BOX";
    // End codes: the first button, the second button or the close button.
    static constexpr int kFirstButton = 1;
    static constexpr int kSecondButton = 2;

    CMessageBox(std::u16string message, MessageBoxButtons buttons);

  protected:
    toolkit::LResult OnInitDialog() override;
    bool OnCommand(uint32_t id, const std::string& name) override;
    // Enter presses the first button, as a system dialog's default button; Escape stays the
    // dialog's way out.
    void OnUnhandledKey(const toolkit::KeyEvent& key) override;

  private:
    void ArrangeButtons();

    std::u16string message_;
    MessageBoxButtons buttons_;
    toolkit::CControl* exitButton_ = nullptr;
    toolkit::CControl* cancelButton_ = nullptr;
    toolkit::CControl* okButton_ = nullptr;
};

// Shows the box modally over `owner` (null: no owner) and returns 1 for the first button, 2 for
// the second or the close button, 0 when the box could not be made. The owner is disabled while
// the box is open unless it was disabled already, and then it stays so.
int ShowMessageBox(toolkit::WindowHandle owner, const std::u16string& message,
                   const MessageBoxButtons& buttons);
