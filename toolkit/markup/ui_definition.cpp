/*
 * Fills the default font and the string, colour and skin tables that controls look names up in.
 * Load walks the definition in document order, fetches each table's XML through the finder and
 * passes it to the matching loader. Entries are stored one by one, so a later one replaces an
 * earlier one of the same name.
 */
#include "toolkit/markup/ui_definition.h"

#include <pugixml.hpp>

#include "platform/text.h"
#include "toolkit/base/text_util.h"
#include "toolkit/markup/skin_reader.h"

namespace toolkit {
namespace {

// The size is passed along, so the text needs no terminating zero, and load_buffer parses its own
// copy, leaving the caller's bytes unchanged.
bool Parse(pugi::xml_document& doc, std::string_view xml, std::string& error) {
    auto result = doc.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_utf8);
    if (!result) {
        error = std::string("XML error at offset ") + std::to_string(result.offset) + ": " +
                result.description();
        return false;
    }
    return true;
}

}  // namespace

bool CUiDefinition::Load(std::string_view uidefXml, const Finder& find, std::string& error) {
    pugi::xml_document doc;
    if (!Parse(doc, uidefXml, error)) return false;
    pugi::xml_node root = doc.child("uidef");
    if (!root) {
        error = "no <uidef> element";
        return false;
    }
    for (pugi::xml_node node : root.children()) {
        std::string_view tag = node.name();
        if (tag == "font") {
            // Starting from the current font lets an element give just a face or just a size.
            // Working on a copy means a bad size leaves font_ as it was, even if a new face was
            // read first.
            FontStyle font = font_;
            if (auto face = node.attribute("face"); face) font.face = face.value();
            if (auto size = node.attribute("size"); size) {
                auto v = ParseInt(size.value());
                if (!v || *v <= 0) {
                    error = "bad font size";
                    return false;
                }
                font.pixelSize = *v;
            }
            font_ = font;
            continue;
        }
        if (tag != "string" && tag != "color" && tag != "skin") {
            if (tag == "objattr") continue;  // no per-kind attribute defaults in this program
            error = "unknown element <" + std::string(tag) + ">";
            return false;
        }
        std::string src = node.attribute("src").value();
        auto bytes = find(src);
        if (!bytes) {
            error = "missing resource " + src;
            return false;
        }
        bool ok = tag == "string"  ? LoadStrings(*bytes, error)
                  : tag == "color" ? LoadColors(*bytes, error)
                                   : LoadSkins(*bytes, error);
        if (!ok) {
            // The reference goes in front so the message names the table at fault, as in
            // "values:color: bad colour entry 'white'".
            error = src + ": " + error;
            return false;
        }
    }
    return true;
}

bool CUiDefinition::LoadStrings(std::string_view xml, std::string& error) {
    pugi::xml_document doc;
    if (!Parse(doc, xml, error)) return false;
    // If the strings element is absent, pugixml gives a null node without children, so the load
    // succeeds and adds nothing. LoadColors and LoadSkins behave the same way.
    for (pugi::xml_node node : doc.child("strings").children("string")) {
        std::string name = node.attribute("name").value();
        if (name.empty()) {
            error = "string without a name";
            return false;
        }
        strings_[name] = platform::Utf8ToUtf16(node.attribute("value").value());
    }
    return true;
}

bool CUiDefinition::LoadColors(std::string_view xml, std::string& error) {
    pugi::xml_document doc;
    if (!Parse(doc, xml, error)) return false;
    for (pugi::xml_node node : doc.child("colors").children("color")) {
        std::string name = node.attribute("name").value();
        auto value = Color::Parse(node.attribute("value").value());
        if (name.empty() || !value) {
            error = "bad colour entry '" + name + "'";
            return false;
        }
        colors_[name] = *value;
    }
    return true;
}

bool CUiDefinition::LoadSkins(std::string_view xml, std::string& error) {
    pugi::xml_document doc;
    if (!Parse(doc, xml, error)) return false;
    // Takes children of any name, so an unknown skin kind is reported by ReadSkin, whereas the
    // string and colour loaders pass over elements of other names.
    for (pugi::xml_node node : doc.child("skins").children()) {
        auto skin = ReadSkin(node, error);
        if (!skin) return false;
        AddSkin(skin);
    }
    return true;
}

void CUiDefinition::AddSkin(SkinPtr skin) {
    // std::move is just a cast here, so Name() is still read from a live skin before the
    // assignment takes the pointer. Replacing a skin affects later lookups; controls keep the
    // pointer they were given.
    if (skin) skins_[skin->Name()] = std::move(skin);
}

SkinPtr CUiDefinition::FindSkin(std::string_view name) const {
    auto it = skins_.find(name);
    return it == skins_.end() ? nullptr : it->second;
}

std::optional<std::u16string> CUiDefinition::FindString(std::string_view name) const {
    auto it = strings_.find(name);
    if (it == strings_.end()) return std::nullopt;
    return it->second;
}

std::optional<Color> CUiDefinition::FindColor(std::string_view name) const {
    auto it = colors_.find(name);
    if (it == colors_.end()) return std::nullopt;
    return it->second;
}

}  // namespace toolkit
