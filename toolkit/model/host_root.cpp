/*
 * Turns window events into calls on single controls, and lays out and paints the tree below the
 * root. A pointer event is hit-tested to the deepest control, then walked up the parents to one
 * that reacts, which becomes the hover, pressed or focus control. Keys and text skip the hit test
 * and go to the focus control. These three raw pointers are shared by the handlers, so a control
 * must pass through ForgetControl before it goes away. Results reach the host through the sink,
 * which may be null.
 */
#include "toolkit/model/host_root.h"

#include "toolkit/model/control_registry.h"
#include "toolkit/model/layout_engine.h"

namespace toolkit {

CHostRoot::CHostRoot(const IUiContext* context, IRootSink* sink)
    : CControl("root"), context_(context), sink_(sink) {
    Attach(this);
}

CHostRoot::~CHostRoot() {
    // Children are destroyed with the root; nothing may point at them afterwards.
    hover_ = pressed_ = focus_ = nullptr;
    // Cleared before the children are detached, so code that asks the root for its sink during the
    // detach finds none.
    sink_ = nullptr;
    for (const auto& child : Children()) child->Attach(nullptr);
}

void CHostRoot::LayoutAll(const Size& size) {
    SetLayoutRect({0, 0, size.width, size.height});
    // Without a sink or a measurer only the root's own rectangle changes; the children keep their
    // old places.
    if (sink_ && sink_->Measurer()) CLayoutEngine::LayoutChildren(*this, *sink_->Measurer());
    if (sink_) sink_->OnInvalidate(GetRect());
}

void CHostRoot::PaintArea(IPainter& painter, const Rect& clip) {
    PaintTree(*this, painter, clip);
}

void CHostRoot::PaintTree(CControl& control, IPainter& painter, const Rect& clip) {
    if (!control.IsVisible()) return;
    Rect area = control.GetRect().Intersect(clip);
    if (area.IsEmpty()) return;
    painter.PushClip(area);
    control.Paint(painter);
    // The clip is popped before the children are walked because each child pushes its own, already
    // cut to this control's area. A child wholly outside that area is skipped with its whole
    // subtree.
    painter.PopClip();
    for (const auto& child : control.Children()) {
        if (!control.ShowsChild(*child)) continue;
        // Children draw inside the parent's area, later ones over earlier ones.
        PaintTree(*child, painter, area);
    }
}

CControl* CHostRoot::HitTestIn(CControl& control, Point p) {
    const auto& children = control.Children();
    // Goes backwards because later children are painted on top, so the topmost one under the point
    // wins.
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        CControl& child = **it;
        if (!child.IsVisible() || !control.ShowsChild(child)) continue;
        if (!child.GetRect().Contains(p)) continue;
        if (CControl* deeper = HitTestIn(child, p)) return deeper;
        // A mouse-transparent child can still yield a hit through its descendants, tried just
        // above. When none of them takes the point, the search goes on to the siblings beneath it.
        if (child.IsMouseTransparent()) continue;
        return &child;
    }
    return nullptr;
}

CControl* CHostRoot::HitTest(Point p) {
    if (CControl* hit = HitTestIn(*this, p)) return hit;
    return this;
}

namespace {

// The control that reacts to the pointer: the nearest clickable or focusable one, else the
// nearest caption (a click on a label or picture inside a caption still drags the window).
CControl* Interactive(CControl* hit) {
    for (CControl* c = hit; c; c = c->Parent())
        if (c->IsClickable() || c->IsFocusable()) return c;
    return nullptr;
}

CControl* CaptionOf(CControl* hit) {
    for (CControl* c = hit; c; c = c->Parent())
        if (c->IsCaption()) return c;
    return nullptr;
}

}  // namespace

void CHostRoot::SetHover(CControl* control) {
    // A disabled control counts as no hover at all, so the cursor goes back to the arrow over it.
    if (control && !control->IsEnabledInTree()) control = nullptr;
    if (hover_ == control) return;
    CControl* old = hover_;
    hover_ = control;
    if (old) old->Invalidate();
    if (hover_) hover_->Invalidate();
    if (sink_) sink_->OnCursorChanged(hover_ ? hover_->Cursor() : CursorKind::Arrow);
}

void CHostRoot::OnPointerMove(Point p) {
    // A pressed focusable control captures the pointer: it gets drags even outside its rectangle,
    // and hover stays frozen. With any other pressed control, hover keeps following the pointer.
    if (pressed_ && pressed_->IsFocusable()) {
        pressed_->OnMouseDrag(p);
        return;
    }
    SetHover(Interactive(HitTest(p)));
}

void CHostRoot::OnPointerLeave() {
    if (!pressed_) SetHover(nullptr);
}

void CHostRoot::OnPointerDown(Point p) {
    CControl* hit = HitTest(p);
    CControl* target = Interactive(hit);
    if (target && target->IsEnabledInTree()) {
        // Hover, press and focus are all updated before OnMouseDown, so the control's handler
        // already sees the new state.
        SetHover(target);
        pressed_ = target;
        if (target->IsFocusable()) {
            SetFocus(target);
        } else {
            SetFocus(nullptr);
        }
        target->OnMouseDown(p);
        target->Invalidate();
        return;
    }
    // Reached when nothing reacts or the target is disabled; both drop the focus. Only the first
    // can start a window move, so pressing a disabled button inside a caption does not drag the
    // window.
    SetFocus(nullptr);
    if (!target && CaptionOf(hit) && sink_) sink_->OnCaptionPressed(p);
}

void CHostRoot::OnPointerUp(Point p) {
    CControl* target = pressed_;
    // Cleared first, so handlers called from here on see no press. It is already null if
    // ForgetControl ran during the press, and then the release does nothing.
    pressed_ = nullptr;
    if (!target) return;
    target->OnMouseUp(p);
    target->Invalidate();
    CControl* under = Interactive(HitTest(p));
    SetHover(under);
    // A click counts only when the pointer is released over the control it pressed.
    if (under == target && target->IsClickable() && target->IsEnabledInTree() &&
        target->IsVisibleInTree() && sink_)
        sink_->OnControlClicked(*target);
}

void CHostRoot::SetFocus(CControl* control) {
    if (focus_ == control) return;
    CControl* old = focus_;
    // Switched before either control is notified, so Focus() gives the new control inside both
    // OnFocusChanged calls.
    focus_ = control;
    caretVisible_ = true;
    if (old) {
        old->OnFocusChanged(false);
        old->Invalidate();
    }
    if (focus_) {
        focus_->OnFocusChanged(true);
        focus_->Invalidate();
    }
    if (sink_) {
        sink_->OnCaretBlink(focus_ != nullptr);
        // Only the release of text input is reported here. Turning it on waits for ReportCaret,
        // which has the caret rectangle to send.
        if (!focus_) sink_->OnTextInputFocus(false, {});
    }
}

void CHostRoot::ReportCaret(const Rect& caret) {
    if (sink_ && focus_) sink_->OnTextInputFocus(windowFocused_, caret);
}

bool CHostRoot::OnKeyDown(const KeyEvent& key) {
    return focus_ && focus_->IsEnabledInTree() && focus_->OnKey(key);
}

void CHostRoot::OnCommitText(const std::u16string& text) {
    if (focus_ && focus_->IsEnabledInTree()) focus_->OnTextInput(text);
}

void CHostRoot::OnPreeditText(const std::u16string& text, int cursor) {
    if (focus_ && focus_->IsEnabledInTree()) focus_->OnPreedit(text, cursor);
}

// The focus control is kept while the window is inactive; only blinking stops, with the caret left
// in its visible phase.
void CHostRoot::OnWindowFocus(bool focused) {
    windowFocused_ = focused;
    if (focus_) {
        caretVisible_ = true;
        focus_->Invalidate();
        if (sink_) sink_->OnCaretBlink(focused);
    }
}

void CHostRoot::ToggleCaret() {
    caretVisible_ = !caretVisible_;
    if (focus_) focus_->Invalidate();
}

// Matches by walking up the parents, so call it while the parent links are still intact. The focus
// control must also still be alive, since SetFocus notifies it of the loss.
void CHostRoot::ForgetControl(const CControl* control) {
    // The control may be an ancestor of the tracked ones (a hidden container or page).
    auto within = [control](CControl* c) {
        for (; c; c = c->Parent())
            if (c == control) return true;
        return false;
    };
    if (within(hover_)) {
        hover_ = nullptr;
        if (sink_) sink_->OnCursorChanged(CursorKind::Arrow);
    }
    if (within(pressed_)) pressed_ = nullptr;
    if (within(focus_)) SetFocus(nullptr);
}

void CHostRoot::RegisterAttributes(CControlRegistry& registry) {
    registry.AddAttributes("root",
                           {{"cache", CControlRegistry::BoolSetter(&CHostRoot::SetCachesDrawing)}});
}

}  // namespace toolkit
