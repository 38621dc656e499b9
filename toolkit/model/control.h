#pragma once
// A windowless control: a node of the tree that one host window draws. Every kind shares the
// attributes here (name, id, pos, skin, text and its look, visibility, enable state); kinds
// override drawing, content size and input where they differ.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/base/color.h"
#include "toolkit/base/font_style.h"
#include "toolkit/base/geometry.h"
#include "toolkit/base/input.h"
#include "toolkit/model/painter.h"
#include "toolkit/model/position.h"
#include "toolkit/model/skin.h"

namespace toolkit {

class CControlRegistry;
class CHostRoot;
class IUiContext;

class CControl {
  public:
    explicit CControl(std::string kind);
    virtual ~CControl();
    CControl(const CControl&) = delete;
    CControl& operator=(const CControl&) = delete;

    // The attributes every kind takes, told to the registry once when it is built.
    static void RegisterAttributes(CControlRegistry& registry);

    // The element name the control was made from ("window", "text", "imagebutton", ...).
    const std::string& Kind() const { return kind_; }
    const std::string& Name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }
    uint32_t Id() const { return id_; }
    void SetId(uint32_t id) { id_ = id; }

    // Tree.
    CControl* Parent() const { return parent_; }
    const std::vector<std::unique_ptr<CControl>>& Children() const { return children_; }
    CControl* AddChild(std::unique_ptr<CControl> child);
    CControl* PrevSibling() const;
    CControl* NextSibling() const;
    CHostRoot* Root() const;
    // Depth-first search below this control; an empty kind matches any kind. Null when absent.
    CControl* FindChildByName(std::string_view name, std::string_view kind = {}) const;
    CControl* FindChildById(uint32_t id) const;
    template <class T>
    T* FindChildByNameAs(std::string_view name) const {
        return dynamic_cast<T*>(FindChildByName(name));
    }

    // Text. A "@string/name" reference is replaced by the string-table entry.
    const std::u16string& GetText() const { return text_; }
    void SetText(const std::u16string& text);

    // Sets an attribute from its text form, exactly as a layout would.
    bool SetAttribute(std::string_view name, std::string_view value);

    bool IsVisible() const { return visible_; }
    // Visible itself and every parent visible (a tab control shows only its current page).
    bool IsVisibleInTree() const;
    void SetVisible(bool visible, bool redraw = true);
    bool IsEnabled() const { return enabled_; }
    bool IsEnabledInTree() const;
    void SetEnabled(bool enabled, bool redraw = true);

    // Window coordinates, as the last layout placed it.
    const Rect& GetRect() const { return rect_; }
    void SetLayoutRect(const Rect& rect) { rect_ = rect; }
    const std::optional<PosValue>& Pos() const { return pos_; }
    void SetPos(const PosValue& pos);

    // Places this control's children again (and redraws them).
    void Relayout();
    // Places the parent's children again: siblings placed after this one follow its size.
    void RelayoutParent();
    void Invalidate() const;

    // Look.
    const SkinPtr& Skin() const { return skin_; }
    void SetSkin(SkinPtr skin);
    Color TextColor() const { return textColor_; }
    void SetTextColor(Color color);
    FontStyle Font() const;
    void SetFont(const FontStyle& font);
    const Margins& Padding() const { return padding_; }
    void SetPadding(const Margins& padding);
    const TextFormat& Format() const { return format_; }
    TextFormat& MutableFormat() { return format_; }
    CursorKind Cursor() const { return cursor_; }
    void SetCursor(CursorKind cursor) { cursor_ = cursor; }

    // Normal, hover, pressed or disabled, from the root's pointer tracking.
    ControlState State() const;

    virtual Size ContentSize(IPainter& painter) const;
    // Draws the control itself; the tree walk draws its children afterwards.
    virtual void Paint(IPainter& painter);
    virtual bool IsCaption() const { return false; }
    virtual bool IsClickable() const { return false; }
    virtual bool IsFocusable() const { return false; }
    // Labels and pictures let the pointer through to what lies under them.
    virtual bool IsMouseTransparent() const { return false; }
    // Whether a child takes part in drawing and hit-testing (a tab control shows one page).
    virtual bool ShowsChild(const CControl&) const { return true; }

    // Pointer and keyboard input, sent by the root to the control concerned.
    virtual void OnMouseDown(Point) {}
    virtual void OnMouseDrag(Point) {}
    virtual void OnMouseUp(Point) {}
    virtual void OnFocusChanged(bool) {}
    virtual bool OnKey(const KeyEvent&) { return false; }
    virtual void OnTextInput(const std::u16string&) {}
    virtual void OnPreedit(const std::u16string&, int /*cursor*/) {}

  protected:
    const IUiContext* Context() const;
    // Hook for kinds that must react when a layout or the program sets their text.
    virtual void OnTextChanged() {}
    // Sets the text as it stands, with no string-table look-up (what the user typed).
    void ApplyText(std::u16string text);

  private:
    friend class CHostRoot;
    void Attach(CHostRoot* root);

    std::string kind_;
    std::string name_;
    uint32_t id_ = 0;
    CControl* parent_ = nullptr;
    CHostRoot* root_ = nullptr;
    std::vector<std::unique_ptr<CControl>> children_;

    std::optional<PosValue> pos_;
    Rect rect_;
    bool visible_ = true;
    bool enabled_ = true;
    std::u16string text_;
    SkinPtr skin_;
    Color textColor_{0, 0, 0, 255};
    std::optional<FontStyle> font_;
    Margins padding_;
    TextFormat format_;
    CursorKind cursor_ = CursorKind::Arrow;
};

}  // namespace toolkit
