#pragma once
// The one table of control kinds: for each layout element, how to make the control and which
// attributes it takes beyond the ones every control has. A new kind or attribute is one entry
// in control_registry.cpp.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/model/control.h"

namespace toolkit {

class CControlRegistry {
  public:
    using Factory = std::function<std::unique_ptr<CControl>()>;
    // Parses the text form and applies it; false for a bad value.
    using Setter = std::function<bool(CControl&, std::string_view value)>;

    struct Attribute {
        std::string name;
        Setter set;
    };
    struct KindEntry {
        std::string element;
        Factory make;
        std::vector<Attribute> attributes;
    };

    static const CControlRegistry& Instance();

    // Null for an element that is not a control kind.
    std::unique_ptr<CControl> Create(std::string_view element) const;
    bool IsKind(std::string_view element) const;
    // The kind's own attributes first, then the shared ones. False for an unknown attribute
    // or a value that does not parse.
    bool ApplyAttribute(CControl& control, std::string_view name, std::string_view value) const;

  private:
    CControlRegistry();
    const KindEntry* Find(std::string_view element) const;

    std::vector<KindEntry> kinds_;
    std::vector<Attribute> shared_;
};

}  // namespace toolkit
