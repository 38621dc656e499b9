// A fresh key under the real HKEY_CURRENT_USER takes its place for this process
// (RegOverridePredefKey); its name goes to helpers through the environment. The sandboxes
// live apart from "Software\Kelvane Tests", which the native registry test deletes whole.
// The shared header comes first: its names are macros once windows.h is in.
// clang-format off
#include "tests/platform/registry_sandbox.h"

#include <windows.h>

#include <cstdlib>
#include <string>
// clang-format on

namespace platform_test {
namespace {

constexpr const wchar_t* kVariable = L"KELVANE_TEST_REGISTRY_SANDBOX";

// Opens the sandbox key and lets it stand for HKEY_CURRENT_USER in this process.
bool Enter(const std::wstring& subKey) {
    ::HKEY key = nullptr;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, subKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                          &key, nullptr) != ERROR_SUCCESS) {
        return false;
    }
    const bool entered = ::RegOverridePredefKey(HKEY_CURRENT_USER, key) == ERROR_SUCCESS;
    ::RegCloseKey(key);  // the override keeps its own handle
    return entered;
}

}  // namespace

struct RegistrySandbox::State {
    std::wstring subKey;
    bool ready = false;
};

RegistrySandbox::RegistrySandbox() : state_(std::make_unique<State>()) {
    state_->subKey = L"Software\\Kelvane Test Sandboxes\\" +
                     std::to_wstring(::GetCurrentProcessId()) + L" " +
                     std::to_wstring(::GetTickCount64());
    state_->ready =
        Enter(state_->subKey) && ::SetEnvironmentVariableW(kVariable, state_->subKey.c_str()) != 0;
}

RegistrySandbox::~RegistrySandbox() {
    ::SetEnvironmentVariableW(kVariable, nullptr);
    ::RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    ::RegDeleteTreeW(HKEY_CURRENT_USER, state_->subKey.c_str());
    ::RegDeleteKeyW(HKEY_CURRENT_USER, state_->subKey.c_str());
}

bool RegistrySandbox::Ready() const {
    return state_->ready;
}

void JoinParentRegistrySandbox() {
    wchar_t subKey[512] = {};
    const DWORD length = ::GetEnvironmentVariableW(kVariable, subKey, 512);
    if (length == 0 || length >= 512 || !Enter(subKey)) std::exit(3);
}

}  // namespace platform_test
