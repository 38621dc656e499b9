#pragma once
// A skin names an image resource and says how to draw it: "imgframe" stretches it with fixed
// margins (nine-slice), "imglist" draws one cell as it is, scaled to the control. Both cut the
// image into `states` equal cells side by side; "stateMap" says which cell each control state
// uses, in the order normal, hover, pressed, disabled.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/base/geometry.h"

namespace toolkit {

enum class ControlState { Normal = 0, Hover = 1, Pressed = 2, Disabled = 3 };

class CSkin {
  public:
    enum class Kind { ImageFrame, ImageList };

    // Nothing for an element name that is not a skin kind.
    static std::optional<Kind> KindFromName(std::string_view element);

    CSkin(Kind kind, std::string name);

    Kind GetKind() const { return kind_; }
    const std::string& Name() const { return name_; }
    const std::string& Image() const { return image_; }
    int States() const { return states_; }
    // Horizontal and vertical frame margins (imgframe).
    int MarginX() const { return marginX_; }
    int MarginY() const { return marginY_; }

    // "src", "states", "margin", "stateMap". False for an unknown name or a bad value.
    bool SetAttribute(std::string_view name, std::string_view value);

    // Cell of the strip for a control state; a state past the strip falls back to cell 0.
    int CellFor(ControlState state) const;

  private:
    Kind kind_;
    std::string name_;
    std::string image_;
    int states_ = 1;
    int marginX_ = 0;
    int marginY_ = 0;
    std::vector<int> stateMap_;
};

using SkinPtr = std::shared_ptr<const CSkin>;

}  // namespace toolkit
