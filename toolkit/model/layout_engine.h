#pragma once
// Places a control's children from their "pos" items. Items that refer to siblings are
// resolved in dependency order (a "]n" item needs the next sibling placed first); a cycle of
// references resolves the offending item against the parent instead.
#include "toolkit/model/control.h"

namespace toolkit {

class CLayoutEngine {
  public:
    // Places every child of `parent` inside its area (less its padding), then their children.
    static void LayoutChildren(CControl& parent, IPainter& measurer);
    // The area children are placed in.
    static Rect ClientArea(const CControl& parent);
};

}  // namespace toolkit
