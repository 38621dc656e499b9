#pragma once
// Ids of every control name the two layouts use, sorted by name. They count up from 65536 in
// the order the names first appear (main window, then message box); the folder field keeps the
// id its layout gives it.
#include <array>

#include "toolkit/markup/named_ids.h"

namespace kelvane {

extern const std::array<toolkit::NamedId, 23> kNamedControlIds;

}  // namespace kelvane
