/*
 * Starts an image button with a centred caption and a hand cursor.
 */
#include "toolkit/model/control_kinds.h"

namespace toolkit {

CImageButton::CImageButton() : CControl("imagebutton") {
    MutableFormat().align = HAlign::Centre;
    MutableFormat().valign = VAlign::Middle;
    SetCursor(CursorKind::Hand);
}

}  // namespace toolkit
