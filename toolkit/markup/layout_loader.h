#pragma once
// Reads a layout resource:
//
//   <window name="..." size="864,540" translucent="1" ...>   window attributes
//     <skins> <imgframe .../> <imglist .../> </skins>        skins of this layout
//     <root cache="1" skin="...">                            the host root
//       <tabcontrol ...> <page> <caption pos="..."> <imagebutton name="..." .../> ...
//     </root>
//   </window>
//
// A control's text is its element text (or a "text" attribute). Every attribute goes through
// the control registry; an unknown element or attribute, or a value that does not parse, fails
// the load, so a layout fault shows up at once instead of as a subtly wrong window. Controls
// nested deeper than CLayoutLoader::kMaxDepth below <root> fail it too: every walk of the
// control tree (layout, painting, hit tests, destruction) recurses, so the depth is bounded
// where the tree is built.
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "toolkit/markup/named_ids.h"
#include "toolkit/model/host_root.h"
#include "toolkit/model/skin.h"

namespace toolkit {

struct LayoutWindow {
    std::vector<std::pair<std::string, std::string>> attributes;
};

class CLayoutLoader {
  public:
    using SkinSink = std::function<void(SkinPtr)>;

    // The program's own layouts nest about six levels deep.
    static constexpr int kMaxDepth = 64;

    // Controls with a name and no "id" take their id from `ids` (when given).
    static bool Load(std::string_view xml, CHostRoot& root, const CNamedIdTable* ids,
                     const SkinSink& addSkin, LayoutWindow& window, std::string& error);
};

}  // namespace toolkit
