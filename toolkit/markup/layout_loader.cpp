/*
 * Turns layout XML into a control tree under a host root. Load copies out the window's attributes,
 * hands the skins to the sink, then builds the root's children recursively, creating controls and
 * setting their attributes through the control registry. The first fault ends the load with the
 * error text set; controls, skins and window attributes taken over before it stay where they are.
 */
#include "toolkit/markup/layout_loader.h"

#include <pugixml.hpp>

#include "platform/text.h"
#include "toolkit/base/text_util.h"
#include "toolkit/markup/skin_reader.h"
#include "toolkit/model/control_registry.h"

namespace toolkit {
namespace {

// Joins the direct text and CDATA children, leaving out text inside nested elements. Trimming
// comes after joining, so " x " and " y " on either side of a child element give "x  y" with both
// inner spaces.
std::string ElementText(const pugi::xml_node& node) {
    std::string text;
    for (pugi::xml_node child : node.children())
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata)
            text += child.value();
    return std::string(TrimView(text));
}

bool ApplyAttributes(CControl& control, const pugi::xml_node& node, const CNamedIdTable* ids,
                     std::string& error) {
    const CControlRegistry& registry = CControlRegistry::Instance();
    bool hasId = false;
    for (pugi::xml_attribute a : node.attributes()) {
        std::string_view name = a.name();
        if (name == "id") hasId = true;
        if (!registry.ApplyAttribute(control, name, a.value())) {
            error = "<" + std::string(node.name()) + " name=\"" + control.Name() +
                    "\">: attribute " + std::string(name) + "=\"" + a.value() + "\"";
            return false;
        }
    }
    // Decided after the loop because "name" and "id" may stand in either order; an explicit id
    // wins over the table.
    if (!hasId && ids && !control.Name().empty()) {
        if (auto id = ids->IdOf(control.Name())) control.SetId(*id);
    }
    // Runs after the attributes, so element text replaces a "text" attribute, while a blank
    // element leaves that attribute's text alone.
    std::string text = ElementText(node);
    if (!text.empty()) control.SetText(platform::Utf8ToUtf16(text));
    return true;
}

// depth: how far below <root> the children of node stand (1 for the root's own children).
bool BuildChildren(CControl& parent, const pugi::xml_node& node, const CNamedIdTable* ids,
                   int depth, std::string& error) {
    const CControlRegistry& registry = CControlRegistry::Instance();
    for (pugi::xml_node child : node.children()) {
        if (child.type() != pugi::node_element) continue;
        // The root's own children have depth 1, so an element at depth 64 is accepted and one at
        // 65 fails before a control is created for it.
        if (depth > CLayoutLoader::kMaxDepth) {
            error = "<" + std::string(child.name()) + "> nested more than " +
                    std::to_string(CLayoutLoader::kMaxDepth) + " levels below <root>";
            return false;
        }
        auto control = registry.Create(child.name());
        if (!control) {
            error = "unknown control kind <" + std::string(child.name()) + ">";
            return false;
        }
        // The child joins the tree before its attributes are set: AddChild passes on the root
        // pointer, through which the setters for skins, fonts and colours reach the UI context.
        CControl* added = parent.AddChild(std::move(control));
        // Children first: a container's attributes may refer to them ("curSel" picks a page).
        if (!BuildChildren(*added, child, ids, depth + 1, error)) return false;
        if (!ApplyAttributes(*added, child, ids, error)) return false;
    }
    return true;
}

}  // namespace

bool CLayoutLoader::Load(std::string_view xml, CHostRoot& root, const CNamedIdTable* ids,
                         const SkinSink& addSkin, LayoutWindow& window, std::string& error) {
    pugi::xml_document doc;
    auto result = doc.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_utf8);
    if (!result) {
        error = std::string("XML error at offset ") + std::to_string(result.offset) + ": " +
                result.description();
        return false;
    }
    pugi::xml_node top = doc.child("window");
    if (!top) {
        error = "no <window> element";
        return false;
    }
    for (pugi::xml_attribute a : top.attributes())
        window.attributes.emplace_back(a.name(), a.value());

    // Skins come first wherever they stand, so that any control may refer to them.
    for (pugi::xml_node skins : top.children("skins")) {
        for (pugi::xml_node node : skins.children()) {
            if (node.type() != pugi::node_element) continue;
            SkinPtr skin = ReadSkin(node, error);
            if (!skin) return false;
            addSkin(skin);
        }
    }
    bool haveRoot = false;
    for (pugi::xml_node node : top.children()) {
        if (node.type() != pugi::node_element) continue;
        std::string_view tag = node.name();
        if (tag == "skins") continue;
        // A second root element is refused just like an unknown one.
        if (tag != "root" || haveRoot) {
            error = "unexpected <" + std::string(tag) + "> in <window>";
            return false;
        }
        haveRoot = true;
        if (!BuildChildren(root, node, ids, 1, error)) return false;
        if (!ApplyAttributes(root, node, ids, error)) return false;
    }
    if (!haveRoot) {
        error = "no <root> element";
        return false;
    }
    return true;
}

}  // namespace toolkit
