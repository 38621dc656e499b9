#pragma once
// The UI definition: default font, string table, colour table and shared skins, read from the
// XML resources it names.
//
//   <uidef>
//     <font face="Microsoft YaHei" size="14"/>
//     <string src="values:string"/>   <strings><string name="title" value="Kelvane"/>...</strings>
//     <color src="values:color"/>     <colors><color name="white" value="rgb(255,255,255)"/>...
//     <skin src="values:skin"/>       <skins><imglist name="skin_btn_min" src="img:btn_min"
//                                             states="4"/>...</skins>
//   </uidef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "toolkit/model/ui_context.h"

namespace toolkit {

class CUiDefinition : public IUiContext {
  public:
    using Finder = std::function<std::optional<std::string_view>(std::string_view reference)>;

    // Reads the definition and the tables it names. On failure `error` says what was wrong
    // and the tables read so far stay.
    bool Load(std::string_view uidefXml, const Finder& find, std::string& error);
    bool LoadStrings(std::string_view xml, std::string& error);
    bool LoadColors(std::string_view xml, std::string& error);
    bool LoadSkins(std::string_view xml, std::string& error);

    void SetString(const std::string& name, std::u16string value) {
        strings_[name] = std::move(value);
    }
    void SetColor(const std::string& name, Color value) { colors_[name] = value; }
    void AddSkin(SkinPtr skin);

    SkinPtr FindSkin(std::string_view name) const override;
    std::optional<std::u16string> FindString(std::string_view name) const override;
    std::optional<Color> FindColor(std::string_view name) const override;
    FontStyle DefaultFont() const override { return font_; }

  private:
    FontStyle font_{"Microsoft YaHei", 14, false, false};
    std::map<std::string, std::u16string, std::less<>> strings_;
    std::map<std::string, Color, std::less<>> colors_;
    std::map<std::string, SkinPtr, std::less<>> skins_;
};

}  // namespace toolkit
