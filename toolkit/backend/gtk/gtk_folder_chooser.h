#pragma once
// The GTK folder chooser as the installer shows it: the installer's language for GTK's own
// labels, a size that fits the screen, centred on the window that opened it.
#include <optional>
#include <string>

#include "toolkit/base/geometry.h"

typedef struct _GtkWindow GtkWindow;

namespace toolkit {

// The size the chooser asks for where the screen has room.
inline constexpr Size kFolderChooserSize{760, 520};

// Where a window that wants `wanted` goes: no larger than the work area less a margin, centred
// on the owner's rectangle (on the work area without an owner), then moved inside the work
// area.
Rect PlaceOnOwner(Size wanted, const std::optional<Rect>& owner, const Rect& workArea);

// Runs the chooser modally over parent (may be null), with `initial` (or the nearest folder
// above it that exists) selected; the chosen folder's local path, or nothing when cancelled or
// when the folder has no local path.
std::optional<std::u16string> RunGtkFolderChooser(GtkWindow* parent, const std::u16string& title,
                                                  const std::u16string& initial = {});

}  // namespace toolkit
