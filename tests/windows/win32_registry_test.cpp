// Registry values written through the platform calls land in the real user hive.
#include <gtest/gtest.h>

#include <string>

#include "platform/registry.h"
#include "platform/system.h"
#include "platform/text.h"
#include "tests/windows/native_registry.h"

namespace {

// Writes a text and a number below the current user's key through the platform's registry calls,
// closes the key and reads both back with the native helper, which has to find the same types and
// values. A number of the wrong size must be refused and leave no value behind. The key name holds
// the process id, so runs at the same time do not share a key, and Chinese characters, so it has
// to pass through as UTF-16.
TEST(Win32Registry, ValuesLandInTheUsersHiveAndReadBack) {
    const std::u16string key = u"Software\\Kelvane Tests\\安装 " +
                               platform::Utf8ToUtf16(std::to_string(platform::CurrentProcessId()));
    platform::HKEY handle = nullptr;
    ASSERT_EQ(platform::RegCreateKeyW(platform::HKEY_CURRENT_USER, key.c_str(), &handle),
              platform::ERROR_SUCCESS);
    const std::u16string path = u"D:\\游戏\\MirMG\\client";
    // The size is in bytes and includes the terminator: 18 units of path give (18 + 1) * 2 = 38.
    ASSERT_EQ(platform::RegSetValueExW(handle, u"PATH", 0, platform::REG_SZ,
                                       reinterpret_cast<const uint8_t*>(path.c_str()),
                                       static_cast<uint32_t>((path.size() + 1) * 2)),
              platform::ERROR_SUCCESS);
    const uint32_t number = 0x12345678;
    ASSERT_EQ(platform::RegSetValueExW(handle, u"Count", 0, platform::REG_DWORD,
                                       reinterpret_cast<const uint8_t*>(&number), 4),
              platform::ERROR_SUCCESS);
    EXPECT_EQ(platform::RegSetValueExW(handle, u"Bad", 0, platform::REG_DWORD,
                                       reinterpret_cast<const uint8_t*>(&number), 3),
              platform::ERROR_INVALID_PARAMETER)
        << "a DWORD is four bytes";
    EXPECT_EQ(platform::RegCloseKey(handle), platform::ERROR_SUCCESS);

    const auto nativeText = native_registry::Read(key, u"PATH");
    ASSERT_TRUE(nativeText.has_value());
    EXPECT_EQ(nativeText->type, platform::REG_SZ);
    EXPECT_EQ(nativeText->text, path);
    const auto nativeNumber = native_registry::Read(key, u"Count");
    ASSERT_TRUE(nativeNumber.has_value());
    EXPECT_EQ(nativeNumber->type, platform::REG_DWORD);
    EXPECT_EQ(nativeNumber->number, number);
    // The refused call must not have stored a shortened value either.
    EXPECT_FALSE(native_registry::Read(key, u"Bad").has_value());

    // Reading through the platform calls, names that ignore case and missing keys and values
    // are the shared registry tests' (tests/platform/registry_test.cpp), run here too.
    native_registry::DeleteTree(u"Software\\Kelvane Tests");
}

}  // namespace
