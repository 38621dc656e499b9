#pragma once
// A one-line text field: caret, selection by keyboard and pointer, clipboard, and input-method
// composition shown underlined at the caret. "padding" keeps the text clear of the frame's
// left and right parts.
#include <string>
#include <vector>

#include "toolkit/model/control.h"

namespace toolkit {

class CEditControl : public CControl {
  public:
    CEditControl();

    // The attributes this kind takes, told to the registry once when it is built.
    static void RegisterAttributes(CControlRegistry& registry);

    bool IsFocusable() const override { return true; }
    void Paint(IPainter& painter) override;
    void OnMouseDown(Point p) override;
    void OnMouseDrag(Point p) override;
    void OnFocusChanged(bool focused) override;
    bool OnKey(const KeyEvent& key) override;
    void OnTextInput(const std::u16string& text) override;
    void OnPreedit(const std::u16string& text, int cursor) override;

    // Caret and selection as UTF-16 indexes; the selection runs between anchor and caret.
    int Caret() const { return caret_; }
    int SelectionStart() const;
    int SelectionEnd() const;
    void SetSelection(int anchor, int caret);
    std::u16string SelectedText() const;

    void SetAutoSelect(bool on) { autoSelect_ = on; }
    void SetNotifyChange(bool on) { notifyChange_ = on; }
    bool NotifiesChange() const { return notifyChange_; }
    void SetTransparent(bool on) { transparent_ = on; }
    // 0: no limit.
    void SetMaxLength(int length) { maxLength_ = length; }

  protected:
    void OnTextChanged() override;

  private:
    Rect TextArea() const;
    bool HasFocus() const;
    int IndexAt(int x);
    void ReplaceSelection(const std::u16string& text);
    void MoveCaret(int to, bool extend);
    void EnsureCaretVisible();
    void ReportCaret();
    void UserChanged();
    int PrevStop(int index) const;
    int NextStop(int index) const;
    // The text as shown: the composition sits at the caret.
    std::u16string Shown() const;
    // Caret offsets of text in the control's font, measured with measurer only when the text
    // or the font differs from the last call: typing, pointing and every blink of the caret
    // ask for them, and a long path costs milliseconds to measure.
    const std::vector<int>& Offsets(IPainter& measurer, const std::u16string& text);
    IPainter* Measurer() const;

    int caret_ = 0;
    int anchor_ = 0;
    int scroll_ = 0;
    std::u16string preedit_;
    int preeditCursor_ = 0;
    bool autoSelect_ = true;
    bool notifyChange_ = false;
    bool transparent_ = false;
    bool editing_ = false;
    int maxLength_ = 0;
    std::u16string offsetsText_;
    FontStyle offsetsFont_;
    double offsetsScale_ = 1.0;
    std::vector<int> offsets_;
    bool offsetsValid_ = false;
};

}  // namespace toolkit
