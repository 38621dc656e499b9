/*
 * Edits one line of text, with the caret and the selection's anchor kept as UTF-16 indexes into
 * it. Typing, pasting and deleting go through ReplaceSelection, which filters and limits the
 * input; UserChanged then scrolls, redraws, reports the caret and may notify the sink. Keyboard
 * moves and drags go through MoveCaret instead. An unfinished composition stays apart in preedit_,
 * and Shown() splices it in at the caret for drawing and caret placement. Pixel positions come
 * from a cache filled by Offsets. caret_ must not exceed the text length, since Shown() inserts
 * there.
 */
#include "toolkit/model/edit_control.h"

#include <algorithm>

#include "toolkit/model/control_registry.h"
#include "toolkit/model/host_root.h"

namespace toolkit {
namespace {

bool IsHighSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLowSurrogate(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// A one-line field keeps no line breaks or other control characters the user pastes or types.
std::u16string OneLine(const std::u16string& text) {
    std::u16string out;
    for (char16_t c : text) {
        // Each break or tab becomes its own space, so a pasted "a\r\nb" ends up with two spaces
        // between the letters.
        if (c == u'\r' || c == u'\n' || c == u'\t')
            out.push_back(u' ');
        else if (c >= 0x20 && c != 0x7F)
            out.push_back(c);
    }
    return out;
}

constexpr Color kSelection{0x2E, 0x7D, 0xD8, 0xB0};

}  // namespace

CEditControl::CEditControl() : CControl("edit") {
    MutableFormat().align = HAlign::Left;
    MutableFormat().valign = VAlign::Middle;
    SetCursor(CursorKind::IBeam);
}

Rect CEditControl::TextArea() const {
    return GetRect().Deflate(Padding());
}

int CEditControl::SelectionStart() const {
    return std::min(anchor_, caret_);
}
int CEditControl::SelectionEnd() const {
    return std::max(anchor_, caret_);
}

std::u16string CEditControl::SelectedText() const {
    return GetText().substr(SelectionStart(), SelectionEnd() - SelectionStart());
}

void CEditControl::SetSelection(int anchor, int caret) {
    int size = static_cast<int>(GetText().size());
    // Indexes out of range are pulled in rather than refused: with five units of text, (-3, 99)
    // selects 0 to 5.
    anchor_ = std::clamp(anchor, 0, size);
    caret_ = std::clamp(caret, 0, size);
    EnsureCaretVisible();
    Invalidate();
}

int CEditControl::PrevStop(int index) const {
    const auto& t = GetText();
    if (index <= 0) return 0;
    --index;
    // Steps over a surrogate pair as one character: with a letter at 0 and a pair at 1 and 2,
    // index 3 goes to 2 and then on to 1.
    if (index > 0 && IsLowSurrogate(t[index]) && IsHighSurrogate(t[index - 1])) --index;
    return index;
}

int CEditControl::NextStop(int index) const {
    const auto& t = GetText();
    int size = static_cast<int>(t.size());
    if (index >= size) return size;
    ++index;
    // The mirror of PrevStop: from index 1, before a pair at 1 and 2, the caret lands on 3 and not
    // between the halves.
    if (index < size && IsLowSurrogate(t[index]) && IsHighSurrogate(t[index - 1])) ++index;
    return index;
}

void CEditControl::OnTextChanged() {
    // Set while ReplaceSelection stores the user's edit; that method places the caret itself, and
    // the reset below would throw it to the end.
    if (editing_) return;
    // Text set by the program: caret to the end, nothing selected, composition dropped.
    caret_ = anchor_ = static_cast<int>(GetText().size());
    preedit_.clear();
    scroll_ = 0;
    // A field the user is not in reads from its start, drive letter first; the caret is
    // brought into view when the field takes the focus.
    if (HasFocus()) EnsureCaretVisible();
}

bool CEditControl::HasFocus() const {
    CHostRoot* root = Root();
    return root && root->Focus() == this;
}

std::u16string CEditControl::Shown() const {
    std::u16string shown = GetText();
    shown.insert(caret_, preedit_);
    return shown;
}

IPainter* CEditControl::Measurer() const {
    CHostRoot* root = Root();
    // Null until the control has a root with a sink; callers then skip scrolling and caret
    // reporting, or keep the present caret index.
    return root && root->Sink() ? root->Sink()->Measurer() : nullptr;
}

// The result is a reference to the cache, so a later call with other text overwrites what the
// caller holds. Callers index it from 0 up to and including the text length, so the measurer has
// to supply one more offset than there are UTF-16 units.
const std::vector<int>& CEditControl::Offsets(IPainter& measurer, const std::u16string& text) {
    // A window that moved to a monitor of another scale shapes its text anew.
    if (!offsetsValid_ || text != offsetsText_ || !(Font() == offsetsFont_) ||
        measurer.Scale() != offsetsScale_) {
        offsets_ = measurer.CaretOffsets(text, Font());
        offsetsText_ = text;
        offsetsFont_ = Font();
        offsetsScale_ = measurer.Scale();
        // Without this flag, a first call with empty text and matching font and scale would pass
        // for a hit and return an empty vector, on which callers use back().
        offsetsValid_ = true;
    }
    return offsets_;
}

void CEditControl::EnsureCaretVisible() {
    IPainter* measurer = Measurer();
    if (!measurer) return;
    const std::vector<int>& offsets = Offsets(*measurer, Shown());
    // One pixel is kept back for the caret itself, which is drawn one pixel wide and may stand
    // after the last character.
    int width = std::max(1, TextArea().Width() - 1);
    int caretX = offsets[caret_ + preeditCursor_];
    int total = offsets.back();
    if (total <= width) {
        // Once the text fits again, for instance after a deletion, an old scroll would leave its
        // start hidden.
        scroll_ = 0;
    } else {
        // Scrolls just far enough: with width 100, total 250, scroll 0 and the caret at 180,
        // scroll becomes 80. The clamp then keeps the view from running past the end, here at most
        // 150.
        if (caretX - scroll_ > width) scroll_ = caretX - width;
        if (caretX < scroll_) scroll_ = caretX;
        scroll_ = std::clamp(scroll_, 0, total - width);
        // The view starts where a character does, so the first one shown is whole rather
        // than cut at the padding; the caret, itself at such a place, stays in view.
        int start = total;
        for (int offset : offsets) {
            if (offset >= scroll_ && offset < start) start = offset;
        }
        scroll_ = start;
    }
}

int CEditControl::IndexAt(int x) {
    IPainter* measurer = Measurer();
    if (!measurer) return caret_;
    const std::vector<int>& offsets = Offsets(*measurer, GetText());
    // Turns a window coordinate into a distance from the start of the text: x 60 with the area at
    // 10 and scroll 40 gives 90.
    int rel = x - TextArea().left + scroll_;
    int best = 0;
    for (size_t i = 0; i < offsets.size(); ++i) {
        // The strict comparison keeps the earlier index on a tie: with offsets 0, 10 and 20, a
        // point at 15 picks index 1.
        if (std::abs(offsets[i] - rel) < std::abs(offsets[best] - rel)) best = static_cast<int>(i);
    }
    // Never between the halves of a surrogate pair.
    if (best > 0 && best < static_cast<int>(GetText().size()) && IsLowSurrogate(GetText()[best]))
        --best;
    return best;
}

void CEditControl::ReportCaret() {
    CHostRoot* root = Root();
    IPainter* measurer = Measurer();
    // Only the focused field may report, or it would move the root's caret position away from the
    // field being typed in.
    if (!root || root->Focus() != this || !measurer) return;
    const std::vector<int>& offsets = Offsets(*measurer, Shown());
    Rect area = TextArea();
    int x = area.left - scroll_ + offsets[caret_ + preeditCursor_];
    int h = Font().pixelSize + 4;
    // Centres the reported box in the text area: a 12 pixel font gives a height of 16, which in an
    // area 30 high starts 7 below its top.
    int top = area.top + (area.Height() - h) / 2;
    root->ReportCaret({x, top, x + 1, top + h});
}

void CEditControl::UserChanged() {
    EnsureCaretVisible();
    Invalidate();
    ReportCaret();
    // Comes last, so the sink sees the text, caret and scroll already settled.
    if (notifyChange_ && Root() && Root()->Sink()) Root()->Sink()->OnTextEdited(*this);
}

void CEditControl::ReplaceSelection(const std::u16string& insert) {
    std::u16string text = GetText();
    int start = SelectionStart();
    int end = SelectionEnd();
    std::u16string clean = OneLine(insert);
    if (maxLength_ > 0) {
        // The selected text is about to go, so its length counts as free: limit 5, four units of
        // text and two selected leave room for 3. Text set by the program may already exceed the
        // limit; room is then negative and nothing is inserted.
        int room = maxLength_ - (static_cast<int>(text.size()) - (end - start));
        if (room < static_cast<int>(clean.size())) clean.resize(std::max(room, 0));
        // Cutting to the limit can split a surrogate pair, so a high half left at the end is
        // dropped too.
        if (!clean.empty() && IsHighSurrogate(clean.back())) clean.pop_back();
    }
    text.replace(start, end - start, clean);
    editing_ = true;
    ApplyText(text);
    editing_ = false;
    // Set after the text is stored, because the new index may lie beyond the end of the old text.
    caret_ = anchor_ = start + static_cast<int>(clean.size());
    UserChanged();
}

void CEditControl::MoveCaret(int to, bool extend) {
    // The index is taken as it is, with no clamping; callers pass one from IndexAt, PrevStop,
    // NextStop or the text's bounds.
    caret_ = to;
    if (!extend) anchor_ = to;
    EnsureCaretVisible();
    Invalidate();
    ReportCaret();
}

void CEditControl::OnMouseDown(Point p) {
    int index = IndexAt(p.x);
    // Both ends start at the point pressed; a drag then moves only the caret, and the anchor left
    // here marks the other end of the selection.
    caret_ = anchor_ = index;
    EnsureCaretVisible();
    Invalidate();
    ReportCaret();
}

void CEditControl::OnMouseDrag(Point p) {
    MoveCaret(IndexAt(p.x), true);
}

void CEditControl::OnFocusChanged(bool focused) {
    if (focused) {
        if (autoSelect_) {
            anchor_ = 0;
            caret_ = static_cast<int>(GetText().size());
        }
        EnsureCaretVisible();
        // Has an effect only if the root already names this control as its focus when it calls
        // here.
        ReportCaret();
    } else {
        // An unfinished composition is discarded, not added to the text, and the selection
        // collapses to the caret.
        preedit_.clear();
        preeditCursor_ = 0;
        anchor_ = caret_;
    }
    Invalidate();
}

bool CEditControl::OnKey(const KeyEvent& key) {
    int size = static_cast<int>(GetText().size());
    bool hasSelection = anchor_ != caret_;
    switch (key.key) {
        case Key::Left:
            // Without Shift, an arrow key first collapses a selection to its near edge instead of
            // moving one character on from the caret.
            if (hasSelection && !key.shift)
                MoveCaret(SelectionStart(), false);
            else
                MoveCaret(PrevStop(caret_), key.shift);
            return true;
        case Key::Right:
            if (hasSelection && !key.shift)
                MoveCaret(SelectionEnd(), false);
            else
                MoveCaret(NextStop(caret_), key.shift);
            return true;
        case Key::Home:
            MoveCaret(0, key.shift);
            return true;
        case Key::End:
            MoveCaret(size, key.shift);
            return true;
        case Key::Backspace:
            // With nothing selected, selects the character before the caret and deletes that. At
            // the start of the text both ends stay equal, so no edit or change notice follows,
            // though the key still counts as handled.
            if (!hasSelection) anchor_ = PrevStop(caret_);
            if (anchor_ != caret_) ReplaceSelection(u"");
            return true;
        case Key::Delete:
            if (!hasSelection) anchor_ = NextStop(caret_);
            if (anchor_ != caret_) ReplaceSelection(u"");
            return true;
        case Key::A:
            // Without Control the letter keys are reported as not handled.
            if (!key.control) return false;
            anchor_ = 0;
            MoveCaret(size, true);
            return true;
        case Key::C:
        case Key::X:
            if (!key.control) return false;
            if (hasSelection && Root() && Root()->Sink()) {
                // The copy has to come before the cut, which removes the selected text.
                Root()->Sink()->WriteClipboard(SelectedText());
                if (key.key == Key::X) ReplaceSelection(u"");
            }
            return true;
        case Key::V:
            if (!key.control) return false;
            if (Root() && Root()->Sink()) ReplaceSelection(Root()->Sink()->ReadClipboard());
            return true;
        default:
            return false;
    }
}

void CEditControl::OnTextInput(const std::u16string& text) {
    // The composition goes first; otherwise ReplaceSelection would measure and show it beside the
    // text that now takes its place.
    preedit_.clear();
    preeditCursor_ = 0;
    ReplaceSelection(text);
}

void CEditControl::OnPreedit(const std::u16string& text, int cursor) {
    // Composition replaces the selection once it starts, like typing would.
    if (!text.empty() && anchor_ != caret_) ReplaceSelection(u"");
    preedit_ = text;
    // Keeps caret_ + preeditCursor_ inside the shown text, since that sum indexes the offsets.
    preeditCursor_ = std::clamp(cursor, 0, static_cast<int>(text.size()));
    EnsureCaretVisible();
    Invalidate();
    ReportCaret();
}

void CEditControl::Paint(IPainter& painter) {
    CHostRoot* root = Root();
    bool focused = root && root->Focus() == this;
    ControlState state = ControlState::Normal;
    // The order sets the priority: disabled wins over focus, and focus over hover. A focused field
    // uses the skin's pressed state.
    if (!IsEnabledInTree())
        state = ControlState::Disabled;
    else if (focused)
        state = ControlState::Pressed;
    else if (root && root->Hover() == this)
        state = ControlState::Hover;
    if (Skin()) painter.DrawSkin(*Skin(), state, GetRect());

    Rect area = TextArea();
    // Leaves before PushClip, so the push and pop stay paired.
    if (area.IsEmpty()) return;
    const std::u16string shown = Shown();
    const std::vector<int>& offsets = Offsets(painter, shown);
    // Window position of the text's first character; it lies left of the area once the text is
    // scrolled, and the clip hides that part.
    int x0 = area.left - scroll_;
    int lineHeight = Font().pixelSize + 6;
    int lineTop = area.top + (area.Height() - lineHeight) / 2;

    painter.PushClip(area);
    // Drawn before the text so that the characters lie on top of the highlight.
    if (focused && anchor_ != caret_) {
        int a = offsets[SelectionStart()];
        int b = offsets[SelectionEnd()];
        painter.FillRect({x0 + a, lineTop, x0 + b, lineTop + lineHeight}, kSelection);
    }
    TextFormat format = Format();
    format.multiLine = false;
    format.maxWidth = 0;
    painter.DrawText(shown, Font(), TextColor(),
                     {x0, area.top, x0 + offsets.back() + 4, area.bottom}, format);
    if (!preedit_.empty()) {
        int a = offsets[caret_];
        // The composition fills the shown text from caret_ for its own length, so these two
        // offsets bound the underline.
        int b = offsets[caret_ + preedit_.size()];
        painter.FillRect({x0 + a, lineTop + lineHeight - 2, x0 + b, lineTop + lineHeight - 1},
                         TextColor());
    }
    // root needs no null check here, because focused is true only when there is a root.
    if (focused && root->WindowFocused() && root->CaretVisible()) {
        int x = x0 + offsets[caret_ + preeditCursor_];
        painter.FillRect({x, lineTop + 1, x + 1, lineTop + lineHeight - 1}, TextColor());
    }
    painter.PopClip();
}

void CEditControl::RegisterAttributes(CControlRegistry& registry) {
    using R = CControlRegistry;
    registry.AddAttributes(
        "edit", {
                    {"autoSel", R::BoolSetter(&CEditControl::SetAutoSelect)},
                    {"notifyChange", R::BoolSetter(&CEditControl::SetNotifyChange)},
                    {"transparent", R::BoolSetter(&CEditControl::SetTransparent)},
                    {"maxLength", R::As<CEditControl>([](CEditControl& e, std::string_view v) {
                         auto n = ParseInt(v);
                         // A negative or unreadable number is refused and the old limit stays; 0
                         // is accepted and lifts the limit.
                         if (!n || *n < 0) return false;
                         e.SetMaxLength(*n);
                         return true;
                     })},
                });
}

}  // namespace toolkit
