/*
 * Turns layout element names into controls and attribute text into calls on them. The constructor
 * lists the kinds, then has the control classes add their setters through AddShared and
 * AddAttributes. Create and ApplyAttribute later search those tables by exact name. Instance()
 * hands the registry out as const, so its users read the tables without changing them.
 */
#include "toolkit/model/control_registry.h"

#include <algorithm>

#include "toolkit/model/control_kinds.h"
#include "toolkit/model/edit_control.h"
#include "toolkit/model/host_root.h"
#include "toolkit/model/progress_bar.h"
#include "toolkit/model/tab_control.h"
#include "toolkit/model/ui_context.h"

namespace toolkit {
namespace {

template <class T>
CControlRegistry::Factory Make() {
    return [] { return std::make_unique<T>(); };
}

}  // namespace

CControlRegistry::CControlRegistry() {
    // Must come before the registrations: this assignment replaces the whole vector and would
    // discard attributes already added.
    kinds_ = {
        {"root", nullptr, {}},
        {"window", [] { return std::make_unique<CControl>("window"); }, {}},
        {"caption", Make<CCaption>(), {}},
        {"page", Make<CTabPage>(), {}},
        {"text", Make<CTextControl>(), {}},
        {"image", Make<CImageControl>(), {}},
        {"imagebutton", Make<CImageButton>(), {}},
        {"tabcontrol", Make<CTabControl>(), {}},
        {"edit", Make<CEditControl>(), {}},
        {"progress", Make<CProgressBar>(), {}},
    };
    CControl::RegisterAttributes(*this);
    CHostRoot::RegisterAttributes(*this);
    CTabControl::RegisterAttributes(*this);
    CEditControl::RegisterAttributes(*this);
    CProgressBar::RegisterAttributes(*this);
}

const CControlRegistry& CControlRegistry::Instance() {
    // Built on the first call. The registrations run inside that construction, so they must use
    // the reference they are given and not call Instance() again.
    static const CControlRegistry registry;
    return registry;
}

void CControlRegistry::AddShared(std::vector<Attribute> attributes) {
    for (auto& a : attributes) shared_.push_back(std::move(a));
}

void CControlRegistry::AddAttributes(std::string_view element, std::vector<Attribute> attributes) {
    auto k = std::find_if(kinds_.begin(), kinds_.end(),
                          [element](const KindEntry& e) { return e.element == element; });
    // A kind without a factory still takes attributes (the root is made by its host).
    if (k == kinds_.end()) k = kinds_.insert(kinds_.end(), {std::string(element), nullptr, {}});
    for (auto& a : attributes) k->attributes.push_back(std::move(a));
}

std::optional<bool> CControlRegistry::ParseBool(std::string_view value) {
    auto n = ParseInt(value);
    // Any number but 0 and 1 is refused, so "2" gives nullopt rather than true.
    if (!n || (*n != 0 && *n != 1)) return std::nullopt;
    return *n == 1;
}

SkinPtr CControlRegistry::LookUpSkin(const CControl& control, std::string_view name) {
    // A control not yet attached to a root has no context, so its skin look-up gives null.
    const IUiContext* context = control.Root() ? control.Root()->UiContext() : nullptr;
    return context ? context->FindSkin(TrimView(name)) : nullptr;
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
        // The first match decides: if a kind's own setter refuses the value, the shared attribute
        // of that name is not tried.
        for (const auto& a : k->attributes)
            if (a.name == name) return a.set(control, value);
    }
    for (const auto& a : shared_)
        if (a.name == name) return a.set(control, value);
    return false;
}

}  // namespace toolkit
