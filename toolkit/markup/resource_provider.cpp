/*
 * Finds embedded resources by scanning a borrowed table in order; results point into that table
 * and its data, so both must outlive them.
 */
#include "toolkit/markup/resource_provider.h"

#include "toolkit/base/text_util.h"

namespace toolkit {

CResourceProvider::CResourceProvider(std::span<const EmbeddedResource> table) : table_(table) {}

std::optional<std::pair<std::string_view, std::string_view>> CResourceProvider::Split(
    std::string_view reference) {
    size_t colon = reference.find(':');
    // Both halves must be non-empty: "img:" and ":logo" are refused, while "a:b:c" splits into "a"
    // and "b:c".
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == reference.size())
        return std::nullopt;
    return std::pair{reference.substr(0, colon), reference.substr(colon + 1)};
}

std::optional<std::string_view> CResourceProvider::Find(std::string_view type,
                                                        std::string_view name) const {
    // The first match wins, so an icon group yields whichever of its images stands first, whatever
    // its size; FindVariants returns them all.
    for (const auto& r : table_) {
        if (EqualsNoCase(r.type, type) && EqualsNoCase(r.name, name))
            return std::string_view(reinterpret_cast<const char*>(r.data), r.size);
    }
    return std::nullopt;
}

std::optional<std::string_view> CResourceProvider::Find(std::string_view reference) const {
    auto parts = Split(reference);
    if (!parts) return std::nullopt;
    return Find(parts->first, parts->second);
}

std::vector<const EmbeddedResource*> CResourceProvider::FindVariants(
    std::string_view reference) const {
    // A malformed reference gives an empty list, the same as no match.
    std::vector<const EmbeddedResource*> found;
    auto parts = Split(reference);
    if (!parts) return found;
    for (const auto& r : table_)
        if (EqualsNoCase(r.type, parts->first) && EqualsNoCase(r.name, parts->second))
            found.push_back(&r);
    return found;
}

}  // namespace toolkit
