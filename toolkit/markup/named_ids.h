#pragma once
// The named control ids: every control name of the layouts has a numeric id.
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace toolkit {

struct NamedId {
    const char* name;
    uint32_t id;
};

class CNamedIdTable {
  public:
    // Adds the entries; a name given again takes the later id.
    void Register(std::span<const NamedId> table);
    std::optional<uint32_t> IdOf(std::string_view name) const;
    std::optional<std::string> NameOf(uint32_t id) const;
    size_t Size() const { return byName_.size(); }

  private:
    std::map<std::string, uint32_t, std::less<>> byName_;
};

}  // namespace toolkit
