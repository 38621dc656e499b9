/*
 * Keeps a sorted map from name to id: IdOf is a tree lookup, while NameOf scans and, when names
 * share an id, returns the first in string order.
 */
#include "toolkit/markup/named_ids.h"

namespace toolkit {

void CNamedIdTable::Register(std::span<const NamedId> table) {
    for (const auto& entry : table)
        if (entry.name) byName_[entry.name] = entry.id;
}

std::optional<uint32_t> CNamedIdTable::IdOf(std::string_view name) const {
    auto it = byName_.find(name);
    if (it == byName_.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> CNamedIdTable::NameOf(uint32_t id) const {
    for (const auto& [name, value] : byName_)
        if (value == id) return name;
    return std::nullopt;
}

}  // namespace toolkit
