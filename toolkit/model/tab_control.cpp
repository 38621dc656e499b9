/*
 * Tracks which "page" child of a tab control is selected. Indexes count just the children of that
 * kind, in child order, so other children can sit between pages without shifting them. Changing
 * the selection and deciding visibility both go through Page, and the text attribute ends in the
 * same setter as code does.
 */
#include "toolkit/model/tab_control.h"

#include "toolkit/model/control_registry.h"
#include "toolkit/model/host_root.h"

namespace toolkit {

int CTabControl::PageCount() const {
    int count = 0;
    for (const auto& c : Children())
        if (c->Kind() == "page") ++count;
    return count;
}

CControl* CTabControl::Page(int index) const {
    int i = 0;
    for (const auto& c : Children()) {
        if (c->Kind() != "page") continue;
        // With children label, page, page, index 1 gives the second page; a negative index never
        // matches and ends in null.
        if (i++ == index) return c.get();
    }
    return nullptr;
}

bool CTabControl::SetCurSel(int index) {
    CControl* next = Page(index);
    if (!next) return false;
    if (index == curSel_) return true;
    // Must run before the assignment, while curSel_ still finds the outgoing page.
    if (CControl* old = Page(curSel_); old && Root()) Root()->ForgetControl(old);
    curSel_ = index;
    Invalidate();
    return true;
}

bool CTabControl::ShowsChild(const CControl& child) const {
    if (child.Kind() != "page") return true;
    // When curSel_ has no page, this compares with null and hides each page.
    return Page(curSel_) == &child;
}

void CTabControl::RegisterAttributes(CControlRegistry& registry) {
    using R = CControlRegistry;
    registry.AddAttributes(
        "tabcontrol", {
                          {"curSel", R::As<CTabControl>([](CTabControl& t, std::string_view v) {
                               auto n = ParseInt(v);
                               return n && t.SetCurSel(*n);
                           })},
                          {"tabHeight", R::IntSetter(&CTabControl::SetTabHeight, 0)},
                          {"tabWidth", R::IntSetter(&CTabControl::SetTabWidth, 0)},
                          {"animateSteps", R::IntSetter(&CTabControl::SetAnimateSteps, 0)},
                          {"animateType", R::IntSetter(&CTabControl::SetAnimateType, 0)},
                          {"focusable", R::As<CTabControl>([](CTabControl&, std::string_view v) {
                               // Pages never take the keyboard focus here, so there is no focus
                               // frame.
                               return R::ParseBool(v).has_value();
                           })},
                      });
}

}  // namespace toolkit
