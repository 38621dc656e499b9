// The per-user registry as both systems promise it, each test in a registry of its own.
#include "platform/registry.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "platform/text.h"
#include "tests/platform/registry_sandbox.h"

namespace {

using namespace platform;
using platform_test::SetNumber;
using platform_test::SetText;
using platform_test::Text;

// Googletest builds a new fixture object for each test, so sandbox_ is created before the test
// body and destroyed after it, and values written by one test are not there for the next.
class RegistryTest : public ::testing::Test {
  protected:
    // A fatal failure in SetUp keeps the test body from running, so no test writes anything when
    // the sandbox is not ready.
    void SetUp() override { ASSERT_TRUE(sandbox_.Ready()); }

    platform_test::RegistrySandbox sandbox_;
};

// Writes through a handle, closes it, then reads back by path, so the answers cannot depend on the
// handle still being open.
TEST_F(RegistryTest, TextAndNumbersRoundTrip) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyW(HKEY_CURRENT_USER, u"Software\\WEMADE\\MirMGLauncher", &key),
              ERROR_SUCCESS);
    struct TextCase {
        const char16_t* name;
        std::u16string text;
    } texts[] = {
        {u"FILE", u"MirMGLauncher.exe"},
        {u"PATH", u"/home/玩家/游戏 目录/MirMG/launcher"},
        {u"EMOJI", u"\U0001F600 \"quoted\" back\\slash\ttab"},
        {u"EMPTY", u""},
        {u"", u"the default value"},
    };
    // SetText counts the terminating zero, so the empty text is written as 2 bytes. It must read
    // back as present and empty, which differs from the nullopt that Text gives for a missing
    // value.
    for (const auto& t : texts) ASSERT_EQ(SetText(key, t.name, t.text), ERROR_SUCCESS);
    // Zero and 0xFFFFFFFF are the two ends of the 32-bit range; zero also must not be taken for a
    // missing value.
    struct NumberCase {
        const char16_t* name;
        uint32_t number;
    } numbers[] = {{u"LANG", 0}, {u"MAX", 0xFFFFFFFFu}, {u"SOME", 0x12345678u}};
    for (const auto& n : numbers) ASSERT_EQ(SetNumber(key, n.name, n.number), ERROR_SUCCESS);
    ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);

    for (const auto& t : texts) {
        EXPECT_EQ(Text(u"Software\\WEMADE\\MirMGLauncher", t.name), t.text);
    }
    for (const auto& n : numbers) {
        const auto value =
            ReadRegistryValue(HKEY_CURRENT_USER, u"Software\\WEMADE\\MirMGLauncher", n.name);
        // Stops here when the value is missing, because the next lines dereference it.
        ASSERT_TRUE(value);
        EXPECT_EQ(value->type, REG_DWORD);
        EXPECT_EQ(value->number, n.number);
    }
}

// One key name is the beginning of the other, so a store that matched paths by bare prefix would
// mix up the two PATH values.
TEST_F(RegistryTest, TwoKeysKeepTheirOwnValues) {
    HKEY client = nullptr;
    HKEY launcher = nullptr;
    ASSERT_EQ(RegCreateKeyW(HKEY_CURRENT_USER, u"Software\\WEMADE\\MirMG", &client), ERROR_SUCCESS);
    ASSERT_EQ(RegCreateKeyW(HKEY_CURRENT_USER, u"Software\\WEMADE\\MirMGLauncher", &launcher),
              ERROR_SUCCESS);
    ASSERT_EQ(SetText(client, u"PATH", u"D:\\Games\\MirMG\\client"), ERROR_SUCCESS);
    ASSERT_EQ(SetText(launcher, u"PATH", u"D:\\Games\\MirMG\\launcher"), ERROR_SUCCESS);
    ASSERT_EQ(SetText(client, u"DX12", u"False"), ERROR_SUCCESS);
    RegCloseKey(client);
    RegCloseKey(launcher);
    EXPECT_EQ(Text(u"Software\\WEMADE\\MirMG", u"PATH"), u"D:\\Games\\MirMG\\client");
    EXPECT_EQ(Text(u"Software\\WEMADE\\MirMGLauncher", u"PATH"), u"D:\\Games\\MirMG\\launcher");
    EXPECT_EQ(Text(u"Software\\WEMADE\\MirMG", u"DX12"), u"False");
    // DX12 was written only under the shorter key name and must not show through under the longer
    // one.
    EXPECT_FALSE(ReadRegistryValue(HKEY_CURRENT_USER, u"Software\\WEMADE\\MirMGLauncher", u"DX12"));
    // The keys above exist too; a key that was never made does not.
    HKEY above = nullptr;
    EXPECT_EQ(RegOpenKeyW(HKEY_CURRENT_USER, u"Software\\WEMADE", &above), ERROR_SUCCESS);
    RegCloseKey(above);
    // The last part, Mir, begins both key names but is no key itself: only whole parts between
    // backslashes count.
    EXPECT_EQ(RegOpenKeyW(HKEY_CURRENT_USER, u"Software\\WEMADE\\Mir", &above),
              ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, NamesIgnoreCaseAndAValueIsReplaced) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyW(HKEY_CURRENT_USER, u"Software\\WEMADE\\MirMG", &key), ERROR_SUCCESS);
    ASSERT_EQ(SetText(key, u"PATH", u"old"), ERROR_SUCCESS);
    // Differs from the name above only in case, so it must overwrite that value instead of adding
    // a second one.
    ASSERT_EQ(SetText(key, u"path", u"new"), ERROR_SUCCESS);
    RegCloseKey(key);
    HKEY again = nullptr;
    // Another case and one trailing backslash still lead to the same key. BadCallsGiveErrorCodes
    // shows that leading and doubled backslashes are refused.
    ASSERT_EQ(RegCreateKeyW(HKEY_CURRENT_USER, u"software\\wemade\\MIRMG\\", &again),
              ERROR_SUCCESS);
    ASSERT_EQ(SetNumber(again, u"Path", 7), ERROR_SUCCESS);  // a new type replaces the old
    RegCloseKey(again);
    const auto value = ReadRegistryValue(HKEY_CURRENT_USER, u"SOFTWARE\\WEMADE\\MIRMG", u"PATH");
    ASSERT_TRUE(value);
    EXPECT_EQ(value->type, REG_DWORD);
    EXPECT_EQ(value->number, 7u);
}

TEST_F(RegistryTest, QueryReportsSizesLikeWindows) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyW(HKEY_CURRENT_USER, u"Software\\Kelvane", &key), ERROR_SUCCESS);
    ASSERT_EQ(SetText(key, u"Name", u"安装"), ERROR_SUCCESS);
    uint32_t type = 0;
    uint32_t size = 0;
    // With no data buffer the call only reports the type and the size in bytes.
    ASSERT_EQ(RegQueryValueExW(key, u"Name", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, 6u);  // two characters and the terminating zero
    // Two char16_t are 4 bytes, too few for the 6 needed. The call must fail and still replace
    // size with 6, so that a caller can allocate and ask again.
    char16_t small[2] = {};
    size = sizeof small;
    EXPECT_EQ(
        RegQueryValueExW(key, u"Name", nullptr, nullptr, reinterpret_cast<uint8_t*>(small), &size),
        ERROR_MORE_DATA);
    EXPECT_EQ(size, 6u);
    // Exactly 6 bytes, filled with x beforehand, so a zero found at the end must have been written
    // by the call.
    char16_t room[3] = {u'x', u'x', u'x'};
    size = sizeof room;
    ASSERT_EQ(
        RegQueryValueExW(key, u"Name", nullptr, nullptr, reinterpret_cast<uint8_t*>(room), &size),
        ERROR_SUCCESS);
    // Both strings are built with an explicit length of 3; without it the comparison would stop
    // before the terminating zero.
    EXPECT_EQ(std::u16string(room, 3), std::u16string(u"安装\0", 3));
    EXPECT_EQ(RegQueryValueExW(key, u"Missing", nullptr, &type, nullptr, &size),
              ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
}

TEST_F(RegistryTest, BadCallsGiveErrorCodes) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyW(HKEY_CURRENT_USER, u"Software\\Kelvane", &key), ERROR_SUCCESS);
    const uint32_t number = 1;
    const auto* bytes = reinterpret_cast<const uint8_t*>(&number);
    // A REG_DWORD is exactly 4 bytes, so 2 are refused.
    EXPECT_EQ(RegSetValueExW(key, u"n", 0, REG_DWORD, bytes, 2), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegSetValueExW(key, u"n", 0, 3 /* REG_BINARY */, bytes, 4), ERROR_INVALID_PARAMETER);
    // Text is made of 2-byte units, so 3 bytes cannot be whole characters. The next call claims 4
    // bytes but passes no data.
    EXPECT_EQ(RegSetValueExW(key, u"s", 0, REG_SZ, bytes, 3), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegSetValueExW(key, u"s", 0, REG_SZ, nullptr, 4), ERROR_INVALID_PARAMETER);
    HKEY sub = nullptr;
    // Each of these paths has an empty part: before the first backslash, between two, or on both
    // sides of a lone one.
    for (const char16_t* bad : {u"\\Leading", u"a\\\\b", u"\\"}) {
        EXPECT_EQ(RegCreateKeyW(HKEY_CURRENT_USER, bad, &sub), ERROR_INVALID_PARAMETER);
    }
    EXPECT_EQ(RegCreateKeyW(HKEY_CURRENT_USER, u"x", nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegOpenKeyW(HKEY_CURRENT_USER, u"Software\\Nothing", &sub), ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    // A closed handle is refused rather than used.
    EXPECT_EQ(RegSetValueExW(key, u"n", 0, REG_DWORD, bytes, 4), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
    // A closed handle is no good as a parent key either.
    EXPECT_EQ(RegCreateKeyW(key, u"x", &sub), ERROR_INVALID_HANDLE);
    // Nothing failed above wrote a value.
    EXPECT_FALSE(ReadRegistryValue(HKEY_CURRENT_USER, u"Software\\Kelvane", u"n"));
}

// Eight threads with 20 values each and a helper process with 40 make 200 values in one key; each
// must be there afterwards.
TEST_F(RegistryTest, ConcurrentWritersLoseNothing) {
    constexpr int kThreads = 8;
    constexpr int kValues = 20;
    std::vector<std::thread> writers;
    // The first failing call of each thread, to say why a value is missing.
    std::vector<std::string> failures(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([t, &failures] {
            // Each thread opens its own handle, so creating the shared key is part of the race
            // too.
            HKEY key = nullptr;
            const LSTATUS created =
                RegCreateKeyW(HKEY_CURRENT_USER, u"Software\\Kelvane\\Shared", &key);
            if (created != ERROR_SUCCESS) {
                // Each thread writes only its own element, and the vector is never resized while
                // they run, so no lock is needed.
                failures[t] = "create " + std::to_string(created);
                return;
            }
            for (int i = 0; i < kValues; ++i) {
                const std::u16string name =
                    Utf8ToUtf16(std::to_string(t) + "-" + std::to_string(i));
                // The number tells thread and index apart, since i stays below 1000: thread 3
                // writes 3007 under the name 3-7.
                const LSTATUS set =
                    SetNumber(key, name.c_str(), static_cast<uint32_t>(t * 1000 + i));
                if (set != ERROR_SUCCESS && failures[t].empty()) {
                    failures[t] = "set " + std::to_string(i) + " " + std::to_string(set);
                }
            }
            RegCloseKey(key);
        });
    }
    // Another process writes into the same store at the same time.
    const std::string helper = KELVANE_REGISTRY_WRITER;
    ProcessLaunchInfo info;
    // The quotes keep a helper path with spaces in one argument; the other two are the name prefix
    // and the count.
    info.commandLine = "\"" + helper + "\" other 40";
    info.wait = true;
    // EXPECT and not ASSERT: returning from here would destroy threads that are not yet joined,
    // which terminates the program.
    EXPECT_TRUE(RunProcess(info, SW_HIDE));
    // Joining comes first, so that failures and the store are read only after the last thread has
    // finished writing.
    for (auto& w : writers) w.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], "") << "thread " << t;

    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kValues; ++i) {
            const std::u16string name = Utf8ToUtf16(std::to_string(t) + "-" + std::to_string(i));
            const auto value =
                ReadRegistryValue(HKEY_CURRENT_USER, u"Software\\Kelvane\\Shared", name);
            ASSERT_TRUE(value) << t << "-" << i;
            EXPECT_EQ(value->number, static_cast<uint32_t>(t * 1000 + i));
        }
    }
    // The bound must match the count given to the helper on its command line.
    for (int i = 0; i < 40; ++i) {
        const std::u16string name = Utf8ToUtf16("other-" + std::to_string(i));
        EXPECT_TRUE(ReadRegistryValue(HKEY_CURRENT_USER, u"Software\\Kelvane\\Shared", name)) << i;
    }
}

}  // namespace
