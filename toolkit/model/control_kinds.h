#pragma once
// The control kinds the layouts use. Each kind differs from the plain control only where it
// draws, sizes or takes input differently.
#include "toolkit/model/control.h"

namespace toolkit {

// An area by which the user drags the window; draws its skin and holds other controls.
class CCaption : public CControl {
  public:
    CCaption() : CControl("caption") {}
    bool IsCaption() const override { return true; }
};

// A one-page container of a tab control.
class CTabPage : public CControl {
  public:
    CTabPage() : CControl("page") {}
};

// A text label; "@-1" sizes it to its text.
class CTextControl : public CControl {
  public:
    CTextControl() : CControl("text") {}
    bool IsMouseTransparent() const override { return true; }
};

// A picture drawn from its skin.
class CImageControl : public CControl {
  public:
    CImageControl() : CControl("image") {}
    bool IsMouseTransparent() const override { return true; }
};

// A button drawn from a state strip, with a centred caption; a click reaches the host by
// the button's name.
class CImageButton : public CControl {
  public:
    CImageButton();
    bool IsClickable() const override { return true; }
};

}  // namespace toolkit
