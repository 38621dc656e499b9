#pragma once
// The root of a host window's control tree. It owns pointer tracking (hover, press, capture),
// keyboard focus, hit-testing and the paint walk, and reports what the host must do through
// IRootSink.
#include <functional>

#include "toolkit/model/control.h"

namespace toolkit {

class IUiContext;

class IRootSink {
  public:
    virtual ~IRootSink() = default;
    virtual void OnInvalidate(const Rect& area) = 0;
    virtual IPainter* Measurer() = 0;
    virtual void OnControlClicked(CControl& control) = 0;
    // The user changed an edit's text.
    virtual void OnTextEdited(CControl& control) = 0;
    // The user pressed on a caption area: the host starts moving the window.
    virtual void OnCaptionPressed(Point windowPoint) = 0;
    virtual void OnCursorChanged(CursorKind cursor) = 0;
    // A focused edit wants the input method (and where its caret is) or lets it go.
    virtual void OnTextInputFocus(bool active, const Rect& caret) = 0;
    virtual void OnCaretBlink(bool run) = 0;
    virtual std::u16string ReadClipboard() = 0;
    virtual void WriteClipboard(const std::u16string& text) = 0;
};

class CHostRoot : public CControl {
  public:
    CHostRoot(const IUiContext* context, IRootSink* sink);
    ~CHostRoot() override;

    // The attributes this kind takes, told to the registry once when it is built.
    static void RegisterAttributes(CControlRegistry& registry);

    const IUiContext* UiContext() const { return context_; }
    IRootSink* Sink() const { return sink_; }
    void SetSink(IRootSink* sink) { sink_ = sink; }

    // "cache" 1: the host keeps the drawn frame and redraws only invalidated areas.
    bool CachesDrawing() const { return cache_; }
    void SetCachesDrawing(bool cache) { cache_ = cache; }

    // While a layout is being built nothing is placed or drawn; LayoutAll places it once.
    bool LayoutSuspended() const { return layoutSuspended_; }
    void SetLayoutSuspended(bool suspended) { layoutSuspended_ = suspended; }

    // Places the whole tree inside (0,0)-(size).
    void LayoutAll(const Size& size);
    // Draws every visible control that meets `clip`, in document order.
    void PaintArea(IPainter& painter, const Rect& clip);

    // Deepest visible control under the point (the root itself when nothing else).
    CControl* HitTest(Point p);

    void OnPointerMove(Point p);
    void OnPointerLeave();
    void OnPointerDown(Point p);
    void OnPointerUp(Point p);
    // True when the focused control used the key.
    bool OnKeyDown(const KeyEvent& key);
    void OnCommitText(const std::u16string& text);
    void OnPreeditText(const std::u16string& text, int cursor);
    void OnWindowFocus(bool focused);
    // Toggled by the host's blink timer.
    void ToggleCaret();
    bool CaretVisible() const { return caretVisible_; }

    CControl* Hover() const { return hover_; }
    CControl* Pressed() const { return pressed_; }
    CControl* Focus() const { return focus_; }
    void SetFocus(CControl* control);
    bool WindowFocused() const { return windowFocused_; }
    // Forgets a control that is hidden, disabled or leaving the tree.
    void ForgetControl(const CControl* control);
    void ReportCaret(const Rect& caret);

  private:
    void PaintTree(CControl& control, IPainter& painter, const Rect& clip);
    CControl* HitTestIn(CControl& control, Point p);
    void SetHover(CControl* control);

    const IUiContext* context_;
    IRootSink* sink_;
    bool cache_ = false;
    bool layoutSuspended_ = false;
    CControl* hover_ = nullptr;
    CControl* pressed_ = nullptr;
    CControl* focus_ = nullptr;
    bool windowFocused_ = true;
    bool caretVisible_ = true;
};

}  // namespace toolkit
