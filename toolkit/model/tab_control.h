#pragma once
// Pages shown one at a time; "tabHeight" reserves a header row above the pages (0: none).
#include "toolkit/model/control.h"

namespace toolkit {

class CTabControl : public CControl {
  public:
    CTabControl() : CControl("tabcontrol") {}

    // The attributes this kind takes, told to the registry once when it is built.
    static void RegisterAttributes(CControlRegistry& registry);

    int GetCurSel() const { return curSel_; }
    // False for an index with no page; the selection then stays.
    bool SetCurSel(int index);
    int PageCount() const;
    CControl* Page(int index) const;

    int TabHeight() const { return tabHeight_; }
    void SetTabHeight(int height) { tabHeight_ = height; }
    int TabWidth() const { return tabWidth_; }
    void SetTabWidth(int width) { tabWidth_ = width; }
    int AnimateSteps() const { return animateSteps_; }
    void SetAnimateSteps(int steps) { animateSteps_ = steps; }
    int AnimateType() const { return animateType_; }
    void SetAnimateType(int type) { animateType_ = type; }

    bool ShowsChild(const CControl& child) const override;

  private:
    int curSel_ = 0;
    int tabHeight_ = 0;
    int tabWidth_ = 0;
    int animateSteps_ = 0;
    int animateType_ = 0;
};

}  // namespace toolkit
