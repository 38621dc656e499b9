/*
 * Builds a skin from one XML element, whose name picks the kind; the first refused attribute ends
 * it with null.
 */
#include "toolkit/markup/skin_reader.h"

namespace toolkit {

SkinPtr ReadSkin(const pugi::xml_node& node, std::string& error) {
    auto kind = CSkin::KindFromName(node.name());
    if (!kind) {
        error = std::string("unknown skin kind <") + node.name() + ">";
        return nullptr;
    }
    auto skin = std::make_shared<CSkin>(*kind, std::string());
    for (pugi::xml_attribute a : node.attributes()) {
        if (!skin->SetAttribute(a.name(), a.value())) {
            error = std::string("skin attribute ") + a.name() + "=\"" + a.value() + "\"";
            return nullptr;
        }
    }
    // Checked after the loop because attributes come in any order; CUiDefinition stores the skin
    // under this name.
    if (skin->Name().empty() || skin->Image().empty()) {
        error = "skin without a name or an image";
        return nullptr;
    }
    return skin;
}

}  // namespace toolkit
