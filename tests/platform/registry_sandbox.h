#pragma once
// A per-user registry of the test's own, so that tests running side by side never see each
// other's keys: on Linux a fresh store file, on Windows a fresh key that stands in for
// HKEY_CURRENT_USER in this process. A helper program the test starts joins the same sandbox
// through JoinParentRegistrySandbox.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/registry.h"

namespace platform_test {

class RegistrySandbox {
  public:
    RegistrySandbox();
    ~RegistrySandbox();
    RegistrySandbox(const RegistrySandbox&) = delete;
    RegistrySandbox& operator=(const RegistrySandbox&) = delete;

    // False when the sandbox could not be set up (the test must not touch the real registry).
    bool Ready() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// Called first by a helper program: uses the sandbox of the test that started it.
void JoinParentRegistrySandbox();

// The calls the registry tests write and read values with.
inline platform::LSTATUS SetText(platform::HKEY key, const char16_t* name,
                                 const std::u16string& text) {
    return platform::RegSetValueExW(key, name, 0, platform::REG_SZ,
                                    reinterpret_cast<const uint8_t*>(text.c_str()),
                                    static_cast<uint32_t>((text.size() + 1) * sizeof(char16_t)));
}

inline platform::LSTATUS SetNumber(platform::HKEY key, const char16_t* name, uint32_t number) {
    return platform::RegSetValueExW(key, name, 0, platform::REG_DWORD,
                                    reinterpret_cast<const uint8_t*>(&number), sizeof number);
}

inline std::optional<std::u16string> Text(const std::u16string& key, const std::u16string& name) {
    const auto value = platform::ReadRegistryValue(platform::HKEY_CURRENT_USER, key, name);
    if (!value || value->type != platform::REG_SZ) return std::nullopt;
    return value->text;
}

}  // namespace platform_test
