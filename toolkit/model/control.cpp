/*
 * Base behaviour of a node in the control tree: ownership, search, state, layout requests,
 * painting and the shared attributes. A parent owns its children, while each node keeps plain
 * pointers to its parent and to the host root. Through the root a control reaches the UI context
 * for names and defaults, and the sink for measuring and repainting. Without a root or a sink,
 * Invalidate and Relayout do nothing, so controls can be set up before they are attached.
 */
#include "toolkit/model/control.h"

#include "platform/text.h"
#include "toolkit/model/control_registry.h"
#include "toolkit/model/host_root.h"
#include "toolkit/model/layout_engine.h"
#include "toolkit/model/ui_context.h"

namespace toolkit {

CControl::CControl(std::string kind) : kind_(std::move(kind)) {}

CControl::~CControl() {
    // The root is told because its hover and pressed pointers may name this control. The root
    // skips the call for itself: when this base destructor runs, its derived part is already gone.
    if (root_ && root_ != this) root_->ForgetControl(this);
}

CControl* CControl::AddChild(std::unique_ptr<CControl> child) {
    CControl* raw = child.get();
    raw->parent_ = this;
    children_.push_back(std::move(child));
    raw->Attach(root_);
    return raw;
}

// Passes the root to the whole subtree, so children added while the parent had no root receive it
// once the parent is attached.
void CControl::Attach(CHostRoot* root) {
    root_ = root;
    for (auto& c : children_) c->Attach(root);
}

CControl* CControl::PrevSibling() const {
    if (!parent_) return nullptr;
    const auto& list = parent_->children_;
    for (size_t i = 1; i < list.size(); ++i)
        if (list[i].get() == this) return list[i - 1].get();
    return nullptr;
}

CControl* CControl::NextSibling() const {
    if (!parent_) return nullptr;
    const auto& list = parent_->children_;
    for (size_t i = 0; i + 1 < list.size(); ++i)
        if (list[i].get() == this) return list[i + 1].get();
    return nullptr;
}

CHostRoot* CControl::Root() const {
    return root_;
}

CControl* CControl::FindChildByName(std::string_view name, std::string_view kind) const {
    // Without this check an empty name would match the first unnamed control. The search is
    // depth-first: a child is tested before its descendants, and its whole subtree before the next
    // sibling. An empty kind matches any kind, and the control itself is not tested.
    if (name.empty()) return nullptr;
    for (const auto& c : children_) {
        if (c->name_ == name && (kind.empty() || c->kind_ == kind)) return c.get();
        if (CControl* found = c->FindChildByName(name, kind)) return found;
    }
    return nullptr;
}

CControl* CControl::FindChildById(uint32_t id) const {
    // Same order as the search by name: a match deep under the first child wins over a direct
    // match at the second.
    for (const auto& c : children_) {
        if (c->id_ == id) return c.get();
        if (CControl* found = c->FindChildById(id)) return found;
    }
    return nullptr;
}

const IUiContext* CControl::Context() const {
    return root_ ? root_->UiContext() : nullptr;
}

void CControl::SetText(const std::u16string& text) {
    // Resolving needs the context, which is reached through the root; a control without one stores
    // the text as given.
    const IUiContext* context = Context();
    ApplyText(context ? context->ResolveText(text) : text);
}

void CControl::ApplyText(std::u16string text) {
    if (text == text_) return;
    // Marks the area while rect_ still fits the old text, since the layout below may change it.
    Invalidate();
    text_ = std::move(text);
    OnTextChanged();
    // A control sized by its content changes size with its text, and siblings placed after
    // it follow.
    bool contentSized = false;
    if (pos_) {
        for (const auto& item : pos_->items)
            if (item.kind == PosItem::Kind::ContentSize) contentSized = true;
    }
    if (contentSized)
        RelayoutParent();
    else
        Invalidate();
}

bool CControl::SetAttribute(std::string_view name, std::string_view value) {
    return CControlRegistry::Instance().ApplyAttribute(*this, name, value);
}

bool CControl::IsVisibleInTree() const {
    // One hidden ancestor is enough to hide the control. A parent can also hide a child through
    // ShowsChild while the child's own visible_ stays true.
    for (const CControl* c = this; c; c = c->parent_) {
        if (!c->visible_) return false;
        if (c->parent_ && !c->parent_->ShowsChild(*c)) return false;
    }
    return true;
}

void CControl::SetVisible(bool visible, bool redraw) {
    if (visible_ == visible) return;
    // Invalidate before and after: the area the control leaves must be drawn again too.
    if (redraw) Invalidate();
    visible_ = visible;
    // A hidden control can no longer be the target of the pointer, so the root is told to let go
    // of it; SetEnabled does the same on disabling.
    if (!visible && root_) root_->ForgetControl(this);
    if (redraw) Invalidate();
}

bool CControl::IsEnabledInTree() const {
    // A disabled ancestor disables the whole subtree without changing the children's own flags, so
    // they regain their own setting when it is enabled again.
    for (const CControl* c = this; c; c = c->parent_)
        if (!c->enabled_) return false;
    return true;
}

void CControl::SetEnabled(bool enabled, bool redraw) {
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    if (!enabled && root_) root_->ForgetControl(this);
    if (redraw) Invalidate();
}

void CControl::SetPos(const PosValue& pos) {
    pos_ = pos;
    // The parent lays out all its children, because siblings may be placed relative to this
    // control.
    RelayoutParent();
}

void CControl::Relayout() {
    // A request made while layout is suspended is dropped here, not remembered. The measurer may
    // be null as well, and then the rectangles stay as they are.
    if (!root_ || !root_->Sink() || root_->LayoutSuspended()) return;
    IPainter* measurer = root_->Sink()->Measurer();
    if (!measurer) return;
    Invalidate();
    CLayoutEngine::LayoutChildren(*this, *measurer);
    Invalidate();
}

void CControl::RelayoutParent() {
    // A control without a parent has nobody to place it, so it lays out its own children instead.
    if (parent_)
        parent_->Relayout();
    else
        Relayout();
}

void CControl::Invalidate() const {
    // An empty rectangle, as before the first layout, has no area to redraw.
    if (root_ && root_->Sink() && !root_->LayoutSuspended() && !rect_.IsEmpty())
        root_->Sink()->OnInvalidate(rect_);
}

void CControl::SetSkin(SkinPtr skin) {
    skin_ = std::move(skin);
    Invalidate();
}

void CControl::SetTextColor(Color color) {
    textColor_ = color;
    Invalidate();
}

FontStyle CControl::Font() const {
    // Looked up on each call, so a control without a font of its own follows a later change of the
    // context's default.
    if (font_) return *font_;
    const IUiContext* context = Context();
    return context ? context->DefaultFont() : FontStyle{};
}

void CControl::SetFont(const FontStyle& font) {
    font_ = font;
    Invalidate();
}

void CControl::SetPadding(const Margins& padding) {
    padding_ = padding;
    Invalidate();
}

ControlState CControl::State() const {
    if (!IsEnabledInTree()) return ControlState::Disabled;
    if (!root_) return ControlState::Normal;
    // While a control is pressed, no other one shows hover. Press A and drag to B: A turns Normal
    // because the hover has left it, and B stays Normal because something is pressed. Back over A,
    // it shows Pressed again. Disabled comes before all of this.
    if (root_->Pressed() == this) {
        return root_->Hover() == this ? ControlState::Pressed : ControlState::Normal;
    }
    if (root_->Hover() == this && !root_->Pressed()) return ControlState::Hover;
    return ControlState::Normal;
}

Size CControl::ContentSize(IPainter& painter) const {
    if (text_.empty()) return {};
    return painter.MeasureText(text_, Font(), format_);
}

void CControl::Paint(IPainter& painter) {
    // The skin goes first so that the text lies on top. Padding shrinks the text's area alone; the
    // skin gets the full rectangle.
    if (skin_) painter.DrawSkin(*skin_, State(), rect_);
    if (!text_.empty())
        painter.DrawText(text_, Font(), textColor_, rect_.Deflate(padding_), format_);
}

// Each entry pairs an attribute name with a setter that takes the raw text. A setter returns false
// for a value it cannot use, and the layout loader turns that into a load error.
void CControl::RegisterAttributes(CControlRegistry& registry) {
    using R = CControlRegistry;
    // Asks for the context when an attribute is applied, not at registration, and gives null for a
    // control that has no root.
    auto contextOf = [](const CControl& c) -> const IUiContext* {
        return c.Root() ? c.Root()->UiContext() : nullptr;
    };
    registry.AddShared({
        {"name",
         [](CControl& c, std::string_view v) {
             c.SetName(std::string(TrimView(v)));
             return true;
         }},
        {"id",
         [](CControl& c, std::string_view v) {
             auto n = ParseInt(v);
             // Negative numbers are refused before the cast, which would turn -1 into 4294967295.
             if (!n || *n < 0) return false;
             c.SetId(static_cast<uint32_t>(*n));
             return true;
         }},
        {"pos",
         [](CControl& c, std::string_view v) {
             auto pos = PosValue::Parse(v);
             if (!pos) return false;
             c.SetPos(*pos);
             return true;
         }},
        {"skin",
         [](CControl& c, std::string_view v) {
             // A blank value removes the skin, whereas a name that cannot be found is an error.
             if (TrimView(v).empty()) {
                 c.SetSkin(nullptr);
                 return true;
             }
             SkinPtr skin = R::LookUpSkin(c, v);
             if (!skin) return false;
             c.SetSkin(skin);
             return true;
         }},
        {"text",
         [](CControl& c, std::string_view v) {
             c.SetText(platform::Utf8ToUtf16(v));
             return true;
         }},
        {"font",
         [contextOf](CControl& c, std::string_view v) {
             const IUiContext* context = contextOf(c);
             auto font = FontStyle::Parse(v, context ? context->DefaultFont() : FontStyle{});
             if (!font) return false;
             c.SetFont(*font);
             return true;
         }},
        {"colorText",
         [contextOf](CControl& c, std::string_view v) {
             const IUiContext* context = contextOf(c);
             // Without a context the value must be one that Color::Parse reads by itself.
             auto color = context ? context->ResolveColor(v) : Color::Parse(v);
             if (!color) return false;
             c.SetTextColor(*color);
             return true;
         }},
        {"padding",
         [](CControl& c, std::string_view v) {
             auto m = ParseIntList(v, 4);
             if (!m) return false;
             c.SetPadding({(*m)[0], (*m)[1], (*m)[2], (*m)[3]});
             return true;
         }},
        {"align",
         R::EnumSetter<HAlign>(
             {{"left", HAlign::Left}, {"center", HAlign::Centre}, {"right", HAlign::Right}},
             [](CControl& c, HAlign a) {
                 c.MutableFormat().align = a;
                 c.Invalidate();
             })},
        {"valign",
         R::EnumSetter<VAlign>(
             {{"top", VAlign::Top}, {"middle", VAlign::Middle}, {"bottom", VAlign::Bottom}},
             [](CControl& c, VAlign a) {
                 c.MutableFormat().valign = a;
                 c.Invalidate();
             })},
        {"multiLines",
         [](CControl& c, std::string_view v) {
             auto b = R::ParseBool(v);
             if (!b) return false;
             c.MutableFormat().multiLine = *b;
             return true;
         }},
        {"maxWidth",
         [](CControl& c, std::string_view v) {
             auto n = ParseInt(v);
             if (!n || *n < 0) return false;
             // Kept in the text format, which both ContentSize and Paint hand to the painter, so
             // the limit applies to measuring and drawing alike.
             c.MutableFormat().maxWidth = *n;
             return true;
         }},
        {"cursor", R::EnumSetter<CursorKind>({{"hand", CursorKind::Hand},
                                              {"arrow", CursorKind::Arrow},
                                              {"ibeam", CursorKind::IBeam}},
                                             [](CControl& c, CursorKind k) { c.SetCursor(k); })},
        {"visible",
         [](CControl& c, std::string_view v) {
             auto b = R::ParseBool(v);
             if (!b) return false;
             c.SetVisible(*b);
             return true;
         }},
        {"enable",
         [](CControl& c, std::string_view v) {
             auto b = R::ParseBool(v);
             if (!b) return false;
             c.SetEnabled(*b);
             return true;
         }},
    });
}

}  // namespace toolkit
