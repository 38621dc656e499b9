#include "toolkit/model/control_registry.h"

#include "platform/text.h"
#include "toolkit/base/text_util.h"
#include "toolkit/model/control_kinds.h"
#include "toolkit/model/edit_control.h"
#include "toolkit/model/host_root.h"
#include "toolkit/model/progress_bar.h"
#include "toolkit/model/tab_control.h"
#include "toolkit/model/ui_context.h"

namespace toolkit {
namespace {

std::optional<bool> ParseBool(std::string_view v) {
    auto n = ParseInt(v);
    if (!n || (*n != 0 && *n != 1)) return std::nullopt;
    return *n == 1;
}

const IUiContext* ContextOf(const CControl& c) {
    return c.Root() ? c.Root()->UiContext() : nullptr;
}

SkinPtr LookUpSkin(const CControl& c, std::string_view name) {
    const IUiContext* context = ContextOf(c);
    return context ? context->FindSkin(TrimView(name)) : nullptr;
}

template <class T>
CControlRegistry::Setter As(std::function<bool(T&, std::string_view)> typed) {
    return [typed](CControl& c, std::string_view v) {
        T* t = dynamic_cast<T*>(&c);
        return t && typed(*t, v);
    };
}

template <class T>
CControlRegistry::Setter IntSetter(void (T::*set)(int), int minimum) {
    return As<T>([set, minimum](T& t, std::string_view v) {
        auto n = ParseInt(v);
        if (!n || *n < minimum) return false;
        (t.*set)(*n);
        return true;
    });
}

template <class T>
CControlRegistry::Setter BoolSetter(void (T::*set)(bool)) {
    return As<T>([set](T& t, std::string_view v) {
        auto b = ParseBool(v);
        if (!b) return false;
        (t.*set)(*b);
        return true;
    });
}

// An attribute that takes one of a few words: apply gets the value the word stands for.
template <class Value, class Apply>
CControlRegistry::Setter EnumSetter(std::vector<std::pair<std::string_view, Value>> words,
                                    Apply apply) {
    return [words = std::move(words), apply](CControl& c, std::string_view v) {
        v = TrimView(v);
        for (const auto& [word, value] : words) {
            if (v == word) {
                apply(c, value);
                return true;
            }
        }
        return false;
    };
}

template <class T>
CControlRegistry::Factory Make() {
    return [] { return std::make_unique<T>(); };
}

// What every control takes.
std::vector<CControlRegistry::Attribute> SharedAttributes() {
    return {
        {"name",
         [](CControl& c, std::string_view v) {
             c.SetName(std::string(TrimView(v)));
             return true;
         }},
        {"id",
         [](CControl& c, std::string_view v) {
             auto n = ParseInt(v);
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
             if (TrimView(v).empty()) {
                 c.SetSkin(nullptr);
                 return true;
             }
             SkinPtr skin = LookUpSkin(c, v);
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
         [](CControl& c, std::string_view v) {
             const IUiContext* context = ContextOf(c);
             auto font = FontStyle::Parse(v, context ? context->DefaultFont() : FontStyle{});
             if (!font) return false;
             c.SetFont(*font);
             return true;
         }},
        {"colorText",
         [](CControl& c, std::string_view v) {
             const IUiContext* context = ContextOf(c);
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
         EnumSetter<HAlign>(
             {{"left", HAlign::Left}, {"center", HAlign::Centre}, {"right", HAlign::Right}},
             [](CControl& c, HAlign a) {
                 c.MutableFormat().align = a;
                 c.Invalidate();
             })},
        {"valign",
         EnumSetter<VAlign>(
             {{"top", VAlign::Top}, {"middle", VAlign::Middle}, {"bottom", VAlign::Bottom}},
             [](CControl& c, VAlign a) {
                 c.MutableFormat().valign = a;
                 c.Invalidate();
             })},
        {"multiLines",
         [](CControl& c, std::string_view v) {
             auto b = ParseBool(v);
             if (!b) return false;
             c.MutableFormat().multiLine = *b;
             return true;
         }},
        {"maxWidth",
         [](CControl& c, std::string_view v) {
             auto n = ParseInt(v);
             if (!n || *n < 0) return false;
             c.MutableFormat().maxWidth = *n;
             return true;
         }},
        {"cursor", EnumSetter<CursorKind>({{"hand", CursorKind::Hand},
                                           {"arrow", CursorKind::Arrow},
                                           {"ibeam", CursorKind::IBeam}},
                                          [](CControl& c, CursorKind k) { c.SetCursor(k); })},
        {"visible",
         [](CControl& c, std::string_view v) {
             auto b = ParseBool(v);
             if (!b) return false;
             c.SetVisible(*b);
             return true;
         }},
        {"enable",
         [](CControl& c, std::string_view v) {
             auto b = ParseBool(v);
             if (!b) return false;
             c.SetEnabled(*b);
             return true;
         }},
    };
}

std::vector<CControlRegistry::Attribute> RootAttributes() {
    return {
        {"cache", BoolSetter(&CHostRoot::SetCachesDrawing)},
    };
}

std::vector<CControlRegistry::Attribute> TabControlAttributes() {
    return {
        {"curSel", As<CTabControl>([](CTabControl& t, std::string_view v) {
             auto n = ParseInt(v);
             return n && t.SetCurSel(*n);
         })},
        {"tabHeight", IntSetter(&CTabControl::SetTabHeight, 0)},
        {"tabWidth", IntSetter(&CTabControl::SetTabWidth, 0)},
        {"animateSteps", IntSetter(&CTabControl::SetAnimateSteps, 0)},
        {"animateType", IntSetter(&CTabControl::SetAnimateType, 0)},
        {"focusable", As<CTabControl>([](CTabControl&, std::string_view v) {
             // Pages never take the keyboard focus here, so there is no focus frame.
             return ParseBool(v).has_value();
         })},
    };
}

std::vector<CControlRegistry::Attribute> EditAttributes() {
    return {
        {"autoSel", BoolSetter(&CEditControl::SetAutoSelect)},
        {"notifyChange", BoolSetter(&CEditControl::SetNotifyChange)},
        {"transparent", BoolSetter(&CEditControl::SetTransparent)},
        {"maxLength", As<CEditControl>([](CEditControl& e, std::string_view v) {
             auto n = ParseInt(v);
             if (!n || *n < 0) return false;
             e.SetMaxLength(*n);
             return true;
         })},
    };
}

std::vector<CControlRegistry::Attribute> ProgressBarAttributes() {
    return {
        {"bkgndSkin", As<CProgressBar>([](CProgressBar& p, std::string_view v) {
             SkinPtr skin = LookUpSkin(p, v);
             if (!skin) return false;
             p.SetTrackSkin(skin);
             return true;
         })},
        {"posSkin", As<CProgressBar>([](CProgressBar& p, std::string_view v) {
             SkinPtr skin = LookUpSkin(p, v);
             if (!skin) return false;
             p.SetFillSkin(skin);
             return true;
         })},
        {"min", As<CProgressBar>([](CProgressBar& p, std::string_view v) {
             auto n = ParseInt(v);
             if (!n) return false;
             p.SetRange(*n, std::max(*n, p.Max()));
             return true;
         })},
        {"max", As<CProgressBar>([](CProgressBar& p, std::string_view v) {
             auto n = ParseInt(v);
             if (!n) return false;
             p.SetRange(std::min(*n, p.Min()), *n);
             return true;
         })},
        {"value", As<CProgressBar>([](CProgressBar& p, std::string_view v) {
             auto n = ParseInt(v);
             if (!n) return false;
             p.SetValue(*n);
             return true;
         })},
    };
}

}  // namespace

CControlRegistry::CControlRegistry() {
    shared_ = SharedAttributes();
    kinds_ = {
        {"root", nullptr, RootAttributes()},
        {"window", [] { return std::make_unique<CControl>("window"); }, {}},
        {"caption", Make<CCaption>(), {}},
        {"page", Make<CTabPage>(), {}},
        {"text", Make<CTextControl>(), {}},
        {"image", Make<CImageControl>(), {}},
        {"imagebutton", Make<CImageButton>(), {}},
        {"tabcontrol", Make<CTabControl>(), TabControlAttributes()},
        {"edit", Make<CEditControl>(), EditAttributes()},
        {"progress", Make<CProgressBar>(), ProgressBarAttributes()},
    };
}

const CControlRegistry& CControlRegistry::Instance() {
    static const CControlRegistry registry;
    return registry;
}

const CControlRegistry::KindEntry* CControlRegistry::Find(std::string_view element) const {
    for (const auto& k : kinds_)
        if (k.element == element) return &k;
    return nullptr;
}

bool CControlRegistry::IsKind(std::string_view element) const {
    const KindEntry* k = Find(element);
    return k && k->make;
}

std::unique_ptr<CControl> CControlRegistry::Create(std::string_view element) const {
    const KindEntry* k = Find(element);
    if (!k || !k->make) return nullptr;
    return k->make();
}

bool CControlRegistry::ApplyAttribute(CControl& control, std::string_view name,
                                      std::string_view value) const {
    if (const KindEntry* k = Find(control.Kind())) {
        for (const auto& a : k->attributes)
            if (a.name == name) return a.set(control, value);
    }
    for (const auto& a : shared_)
        if (a.name == name) return a.set(control, value);
    return false;
}

}  // namespace toolkit
