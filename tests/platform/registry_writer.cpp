// Writes <count> numbered values "<prefix>-<i>" into Software\Kelvane\Shared, one change at a
// time: a second process writing into the same store (the test's sandbox) while the test
// writes into it too.
#include <string>

#include "platform/registry.h"
#include "platform/text.h"
#include "tests/platform/registry_sandbox.h"

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    platform_test::JoinParentRegistrySandbox();
    const std::string prefix = argv[1];
    const int count = std::stoi(argv[2]);
    for (int i = 0; i < count; ++i) {
        platform::HKEY key = nullptr;
        if (platform::RegCreateKeyW(platform::HKEY_CURRENT_USER, u"Software\\Kelvane\\Shared",
                                    &key) != platform::ERROR_SUCCESS) {
            return 1;
        }
        const std::u16string name = platform::Utf8ToUtf16(prefix + "-" + std::to_string(i));
        const uint32_t number = static_cast<uint32_t>(i);
        const auto status =
            platform::RegSetValueExW(key, name.c_str(), 0, platform::REG_DWORD,
                                     reinterpret_cast<const uint8_t*>(&number), sizeof number);
        platform::RegCloseKey(key);
        if (status != platform::ERROR_SUCCESS) return 1;
    }
    return 0;
}
