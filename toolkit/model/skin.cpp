/*
 * Holds how an image is cut into cells and picks the cell for a control state. SetAttribute fills
 * the fields from text and checks a value before storing it, so a refused one leaves the old
 * setting in place.
 */
#include "toolkit/model/skin.h"

#include "toolkit/base/text_util.h"

namespace toolkit {

std::optional<CSkin::Kind> CSkin::KindFromName(std::string_view element) {
    if (element == "imgframe") return Kind::ImageFrame;
    if (element == "imglist") return Kind::ImageList;
    return std::nullopt;
}

CSkin::CSkin(Kind kind, std::string name) : kind_(kind), name_(std::move(name)) {}

bool CSkin::SetAttribute(std::string_view name, std::string_view value) {
    if (name == "name") {
        name_ = std::string(value);
        return true;
    }
    if (name == "src") {
        if (TrimView(value).empty()) return false;
        image_ = std::string(TrimView(value));
        return true;
    }
    if (name == "states") {
        auto v = ParseInt(value);
        if (!v || *v < 1) return false;
        states_ = *v;
        return true;
    }
    if (name == "margin") {
        auto v = ParseIntList(value, 2);
        if (!v || (*v)[0] < 0 || (*v)[1] < 0) return false;
        marginX_ = (*v)[0];
        marginY_ = (*v)[1];
        return true;
    }
    if (name == "stateMap") {
        std::vector<int> map;
        for (auto part : SplitList(value, '-')) {
            auto v = ParseInt(part);
            if (!v || *v < 0) return false;
            map.push_back(*v);
        }
        // Cell numbers aren't compared with the state count here, so the two attributes may come
        // in either order; CellFor checks the result.
        stateMap_ = std::move(map);
        return true;
    }
    return false;
}

int CSkin::CellFor(ControlState state) const {
    int index = static_cast<int>(state);
    // A state beyond the end of the map keeps its own number. With map "0-1" and three cells,
    // pressed (2) uses cell 2; with two cells it falls back to 0.
    if (index < static_cast<int>(stateMap_.size())) index = stateMap_[index];
    return index < states_ ? index : 0;
}

}  // namespace toolkit
