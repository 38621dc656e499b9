#pragma once
// Resources compiled into the executable, found by "type:name" (type and name matched without
// regard to case). An icon group holds one variant per pixel size.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace toolkit {

struct EmbeddedResource {
    const char* type;
    const char* name;
    int variant;  // pixel size for icons, 0 otherwise
    const unsigned char* data;
    size_t size;
};

class CResourceProvider {
  public:
    explicit CResourceProvider(std::span<const EmbeddedResource> table);

    // The bytes of the first resource with that reference; nothing when there is none or the
    // reference has no colon.
    std::optional<std::string_view> Find(std::string_view reference) const;
    std::optional<std::string_view> Find(std::string_view type, std::string_view name) const;
    std::vector<const EmbeddedResource*> FindVariants(std::string_view reference) const;
    std::span<const EmbeddedResource> Table() const { return table_; }

    // "type:name" split at the first colon; nothing without one.
    static std::optional<std::pair<std::string_view, std::string_view>> Split(
        std::string_view reference);

  private:
    std::span<const EmbeddedResource> table_;
};

}  // namespace toolkit
