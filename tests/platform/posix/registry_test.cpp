// The store that stands in for the registry on Linux: its file, its folder, its damage.
#include "platform/registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/platform/registry_sandbox.h"
#include "tests/platform/scoped_env.h"
#include "tests/platform/scratch_folder.h"

namespace {

using namespace platform;
using platform_test::ReadFile;
using platform_test::ScratchFolder;
using platform_test::SetNumber;
using platform_test::SetText;
using platform_test::Text;
using platform_test::WriteFile;

// Every test gets a store of its own under a fresh XDG config folder.
class RegistryStoreFile : public ::testing::Test {
  protected:
    // This must match the path that the store builds from XDG_CONFIG_HOME, because the tests read
    // and damage the file here directly.
    std::string StoreFile() const { return config_ / "kelvane/registry.json"; }

    // Declared before xdg_, whose initializer reads this folder's path. Members are destroyed in
    // reverse order, so the variable goes first and the folder last.
    ScratchFolder config_;
    ScopedEnv xdg_{"XDG_CONFIG_HOME", config_.Path().string()};
};

// The second open spells the same key in other case and with a trailing backslash, and must still
// reach the key made by the first.
TEST_F(RegistryStoreFile, KeepsTextReadableAndTheFirstSpellingOfAKey) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyW(HKEY_CURRENT_USER, u"Software\\WEMADE\\MirMG", &key), ERROR_SUCCESS);
    ASSERT_EQ(SetText(key, u"FILE", u"/home/玩家/游戏 目录/MirMG/launcher"), ERROR_SUCCESS);
    ASSERT_EQ(SetText(key, u"PATH", u"old"), ERROR_SUCCESS);
    RegCloseKey(key);
    HKEY again = nullptr;
    ASSERT_EQ(RegCreateKeyW(HKEY_CURRENT_USER, u"software\\wemade\\MIRMG\\", &again),
              ERROR_SUCCESS);
    // This name differs only in case from the text value PATH set above, so a number now takes the
    // place of a text. The REG_DWORD check below shows that the new type reached the file.
    ASSERT_EQ(SetNumber(again, u"Path", 7), ERROR_SUCCESS);
    ASSERT_EQ(SetText(again, u"DX12", u"False"), ERROR_SUCCESS);
    RegCloseKey(again);
    // The file keeps the text as UTF-8, readable as it stands.
    const std::string file = ReadFile(StoreFile());
    EXPECT_NE(file.find("/home/玩家/游戏 目录/MirMG/launcher"), std::string::npos) << file;
    EXPECT_NE(file.find("\"REG_DWORD\""), std::string::npos) << file;
    // Capital MIRMG occurs only in the second open, so finding it here would mean that the key was
    // renamed or added twice.
    EXPECT_EQ(file.find("MIRMG"), std::string::npos) << "first spelling kept";
}

// The store keeps values in keys only (the Windows hive takes values at its root too).
TEST_F(RegistryStoreFile, ValuesAtTheRootAreRefused) {
    const uint32_t number = 1;
    const auto* bytes = reinterpret_cast<const uint8_t*>(&number);
    EXPECT_EQ(RegSetValueExW(HKEY_CURRENT_USER, u"atroot", 0, REG_DWORD, bytes, 4),
              ERROR_ACCESS_DENIED);
    // An empty subkey reads at the root itself and confirms that the refused write stored nothing.
    EXPECT_FALSE(ReadRegistryValue(HKEY_CURRENT_USER, u"", u"atroot"));
}

// A store rewritten in place would keep its inode and change under an open reader. A renamed one
// gets a new inode, while the old file lives on for whoever has it open.
TEST_F(RegistryStoreFile, ChangesReplaceTheFileAtomically) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyW(HKEY_CURRENT_USER, u"Software\\Kelvane", &key), ERROR_SUCCESS);
    ASSERT_EQ(SetText(key, u"A", u"first"), ERROR_SUCCESS);
    struct stat before {};
    ASSERT_EQ(::stat(StoreFile().c_str(), &before), 0);
    // The mask drops the file type bits; 0600 leaves the store readable and writable by its owner
    // alone.
    EXPECT_EQ(before.st_mode & 0777, 0600u);
    // A reader that opened the old store keeps reading a complete old store.
    std::ifstream oldReader(StoreFile(), std::ios::binary);
    const std::string oldBytes = ReadFile(StoreFile());

    ASSERT_EQ(SetText(key, u"B", u"second"), ERROR_SUCCESS);
    RegCloseKey(key);
    struct stat after {};
    ASSERT_EQ(::stat(StoreFile().c_str(), &after), 0);
    // The open oldReader keeps the old inode in use, so its number cannot be handed to the new
    // file and make the two look equal.
    EXPECT_NE(before.st_ino, after.st_ino) << "a new file was renamed over the old one";
    std::ostringstream seen;
    seen << oldReader.rdbuf();
    EXPECT_EQ(seen.str(), oldBytes);
    EXPECT_EQ(Text(u"Software\\Kelvane", u"A"), u"first");
    EXPECT_EQ(Text(u"Software\\Kelvane", u"B"), u"second");
    // No temporary file is left behind.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(config_ / "kelvane")) {
        names.push_back(entry.path().filename().string());
    }
    // directory_iterator gives entries in no fixed order, so the names are sorted before the
    // comparison. The lock file is expected to stay.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"registry.json", "registry.lock"}));
}

// The JSON breaks off after the name A. Creating a key must report the damage instead of starting
// an empty store, which would wipe out whatever could still be recovered by hand.
TEST_F(RegistryStoreFile, DamagedStoreIsLeftAloneAndWritesFail) {
    const std::string damaged = "{\"HKEY_CURRENT_USER\": {\"Software\\\\Kelvane\": {\"A\": ";
    WriteFile(StoreFile(), damaged);
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyW(HKEY_CURRENT_USER, u"Software\\Other", &key), ERROR_INVALID_DATA);
    EXPECT_FALSE(ReadRegistryValue(HKEY_CURRENT_USER, u"Software\\Kelvane", u"A"));
    EXPECT_EQ(ReadFile(StoreFile()), damaged);
}

TEST(RegistryStore, LivesUnderTheXdgConfigFolder) {
    ScratchFolder home;
    ScopedEnv homeVariable("HOME", home.Path().string());
    struct Case {
        const char* xdg;  // null: unset
        std::string expected;
    } cases[] = {
        {"/srv/config", "/srv/config/kelvane/registry.json"},
        {nullptr, home / ".config/kelvane/registry.json"},
        {"", home / ".config/kelvane/registry.json"},
        {"relative/config", home / ".config/kelvane/registry.json"},  // must be absolute
    };
    for (const auto& c : cases) {
        // A null row becomes nullopt, which unsets the variable, while "" sets it to an empty
        // text; both must lead to .config below HOME.
        ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg ? std::optional<std::string>(c.xdg) : std::nullopt);
        EXPECT_EQ(RegistryStorePath(), c.expected) << (c.xdg ? c.xdg : "(unset)");
    }
}

}  // namespace
