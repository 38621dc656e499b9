#pragma once
// Reads one skin element ("imgframe" or "imglist") of a layout or of the shared skin table.
#include <pugixml.hpp>
#include <string>

#include "toolkit/model/skin.h"

namespace toolkit {

// Null (with `error` set) for an unknown element, a missing name or image, or a bad attribute.
SkinPtr ReadSkin(const pugi::xml_node& node, std::string& error);

}  // namespace toolkit
