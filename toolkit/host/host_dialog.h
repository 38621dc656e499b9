#pragma once
// A modal host window. DoModal disables the owner (when it was enabled), shows the dialog
// centred on it and runs a nested loop until EndDialog; the owner's timers and posted messages
// keep being handled meanwhile.
#include "toolkit/host/host_wnd.h"

namespace toolkit {

class SHostDialog : public SHostWnd {
  public:
    explicit SHostDialog(std::string layoutReference);
    ~SHostDialog() override;

    // The code given to EndDialog; 0 when the window could not be made.
    int DoModal(WindowHandle owner = nullptr);
    // Only the first call counts; the dialog hides at once and the loop ends.
    void EndDialog(int code);

  protected:
    // WM_CLOSE and WM_COMMAND IDCANCEL end with IDCANCEL, WM_COMMAND IDOK with IDOK.
    LResult DefWindowProc(uint32_t message, WParam wParam, LParam lParam) override;
    // Escape is the keyboard's way out: the same as IDCANCEL.
    void OnUnhandledKey(const KeyEvent& key) override;

  private:
    bool ended_ = false;
    bool inModal_ = false;
    int code_ = 0;
};

}  // namespace toolkit
