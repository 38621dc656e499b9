#pragma once
// Where controls look up what layouts refer to by name: skins, string and colour table
// entries, and the default font.
#include <optional>
#include <string>
#include <string_view>

#include "toolkit/base/color.h"
#include "toolkit/base/font_style.h"
#include "toolkit/model/skin.h"

namespace toolkit {

class IUiContext {
  public:
    virtual ~IUiContext() = default;
    virtual SkinPtr FindSkin(std::string_view name) const = 0;
    virtual std::optional<std::u16string> FindString(std::string_view name) const = 0;
    virtual std::optional<Color> FindColor(std::string_view name) const = 0;
    virtual FontStyle DefaultFont() const = 0;

    // "@string/name" becomes the table entry; any other text (or an unknown entry) stays.
    std::u16string ResolveText(const std::u16string& text) const;
    // "@color/name" or a literal colour form.
    std::optional<Color> ResolveColor(std::string_view text) const;
};

}  // namespace toolkit
