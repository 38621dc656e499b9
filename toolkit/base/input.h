#pragma once
// Input as the hosts hand it to the control tree, independent of the windowing system.
#include <cstdint>

namespace toolkit {

enum class Key {
    Other,
    Left,
    Right,
    Home,
    End,
    Backspace,
    Delete,
    Enter,
    Escape,
    Tab,
    A,
    C,
    V,
    X,
};

struct KeyEvent {
    Key key = Key::Other;
    bool shift = false;
    bool control = false;
};

enum class CursorKind { Arrow, Hand, IBeam };

}  // namespace toolkit
