#pragma once
// The one table of control kinds: for each layout element, how to make the control and which
// attributes it takes beyond the ones every control has. Each kind declares its own attributes
// beside its class (a static RegisterAttributes); a new kind is one entry in the table in
// control_registry.cpp. The setter helpers here are shared by those declarations.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "toolkit/base/text_util.h"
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

    // For the kinds' RegisterAttributes: what every control takes, and what one element takes.
    void AddShared(std::vector<Attribute> attributes);
    void AddAttributes(std::string_view element, std::vector<Attribute> attributes);

    // "0" or "1".
    static std::optional<bool> ParseBool(std::string_view value);
    // The skin the control's context knows by that name; null when there is none.
    static SkinPtr LookUpSkin(const CControl& control, std::string_view name);

    // A setter for one kind only: false on a control of another kind.
    template <class T>
    static Setter As(std::function<bool(T&, std::string_view)> typed) {
        return [typed](CControl& c, std::string_view v) {
            T* t = dynamic_cast<T*>(&c);
            return t && typed(*t, v);
        };
    }

    template <class T>
    static Setter IntSetter(void (T::*set)(int), int minimum) {
        return As<T>([set, minimum](T& t, std::string_view v) {
            auto n = ParseInt(v);
            if (!n || *n < minimum) return false;
            (t.*set)(*n);
            return true;
        });
    }

    template <class T>
    static Setter BoolSetter(void (T::*set)(bool)) {
        return As<T>([set](T& t, std::string_view v) {
            auto b = ParseBool(v);
            if (!b) return false;
            (t.*set)(*b);
            return true;
        });
    }

    // An attribute that takes one of a few words: apply gets the value the word stands for.
    template <class Value, class Apply>
    static Setter EnumSetter(std::vector<std::pair<std::string_view, Value>> words, Apply apply) {
        return [words = std::move(words), apply](CControl& c, std::string_view v) {
            v = TrimView(v);
            for (const auto& [word, value] : words) {
                if (v == word) {
                    apply(c, value);
                    return true;
                }
            }
            return false;
        };
    }

  private:
    CControlRegistry();
    const KindEntry* Find(std::string_view element) const;

    std::vector<KindEntry> kinds_;
    std::vector<Attribute> shared_;
};

}  // namespace toolkit
