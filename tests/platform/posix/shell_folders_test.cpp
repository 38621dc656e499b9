/*
 * Checks how the desktop folder is found from HOME, XDG_CONFIG_HOME and the user-dirs.dirs file.
 * Each test that needs a home makes a throwaway one under /tmp, fills it, points the environment
 * at it and only then asks for the folder. A table drives the parameterized test through the forms
 * an entry can take; two single tests cover a full path and a missing HOME. An empty result means
 * that no desktop folder was found.
 */
#include "platform/shell_folders.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/text.h"
#include "tests/platform/scoped_env.h"

namespace fs = std::filesystem;

namespace {

// The entry and the folder made on disk are set independently, so a row can name a folder that
// does not exist.
struct DesktopCase {
    const char* label;
    const char* userDirs;         // content of user-dirs.dirs; null: no file
    bool useConfigHome;           // the file lies under XDG_CONFIG_HOME instead of ~/.config
    const char* makeFolder;       // folder created below home; null: none
    const char* expectBelowHome;  // expected result below home; null: empty result
};

class DesktopFolderTest : public ::testing::TestWithParam<DesktopCase> {};

TEST_P(DesktopFolderTest, Resolves) {
    const DesktopCase& c = GetParam();
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/kelvane-home-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path home = pattern;
    const fs::path config = c.useConfigHome ? home / "cfg" : home / ".config";
    ScopedEnv homeEnv("HOME", home.string());
    // The variable is unset for the default rows, so that a value from the tester's own session
    // cannot lead the lookup elsewhere.
    ScopedEnv configEnv("XDG_CONFIG_HOME", c.useConfigHome
                                               ? std::optional<std::string>(config.string())
                                               : std::nullopt);
    if (c.userDirs != nullptr) {
        fs::create_directories(config);
        std::ofstream(config / "user-dirs.dirs") << c.userDirs;
    }
    if (c.makeFolder != nullptr) fs::create_directories(home / c.makeFolder);

    const std::u16string got = platform::GetSpecialFolderPath(0x19);
    if (c.expectBelowHome == nullptr) {
        EXPECT_EQ(got, u"") << c.label;
    } else {
        EXPECT_EQ(platform::Utf16ToUtf8(got), (home / c.expectBelowHome).string()) << c.label;
    }
    EXPECT_EQ(platform::GetSpecialFolderPath(0x10), u"") << "only the desktop is known";
    fs::remove_all(home);
}

// The trailing slash of "$HOME/Bureau/" must be gone from the result. In the last row Desktop
// exists but the entry names Gone: the result is empty, with no fall back to Desktop. Tests are
// named case0, case1 and so on, because the labels hold spaces and signs that gtest does not allow
// in names.
INSTANTIATE_TEST_SUITE_P(
    Cases, DesktopFolderTest,
    ::testing::Values(DesktopCase{"no file: ~/Desktop", nullptr, false, "Desktop", "Desktop"},
                      DesktopCase{"home-relative entry",
                                  "# written by the desktop\nXDG_DOWNLOAD_DIR=\"$HOME/Dl\"\n"
                                  "XDG_DESKTOP_DIR=\"$HOME/桌面\"\n",
                                  false, "桌面", "桌面"},
                      DesktopCase{"under XDG_CONFIG_HOME", "XDG_DESKTOP_DIR=\"$HOME/Bureau/\"\n",
                                  true, "Bureau", "Bureau"},
                      DesktopCase{"escaped quote in name",
                                  "XDG_DESKTOP_DIR=\"$HOME/my \\\"desk\\\"\"\n", false,
                                  "my \"desk\"", "my \"desk\""},
                      DesktopCase{"commented entry ignored", "#XDG_DESKTOP_DIR=\"$HOME/Other\"\n",
                                  false, "Desktop", "Desktop"},
                      DesktopCase{"relative entry ignored", "XDG_DESKTOP_DIR=\"Other\"\n", false,
                                  "Desktop", "Desktop"},
                      DesktopCase{"folder missing", nullptr, false, nullptr, nullptr},
                      DesktopCase{"entry names a missing folder",
                                  "XDG_DESKTOP_DIR=\"$HOME/Gone\"\n", false, "Desktop", nullptr}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// An entry with a full path and no $HOME in front is returned as written.
TEST(DesktopFolder, AbsoluteEntryOutsideHome) {
    char pattern[] = "/tmp/kelvane-home-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path home = pattern;
    fs::create_directories(home / ".config");
    fs::create_directories(home / "elsewhere");
    std::ofstream(home / ".config" / "user-dirs.dirs")
        << "XDG_DESKTOP_DIR=\"" << (home / "elsewhere").string() << "\"\n";
    ScopedEnv homeEnv("HOME", home.string());
    ScopedEnv configEnv("XDG_CONFIG_HOME", std::nullopt);
    EXPECT_EQ(platform::Utf16ToUtf8(platform::GetSpecialFolderPath(0x19)),
              (home / "elsewhere").string());
    fs::remove_all(home);
}

// With neither variable set there is no place to look, and the answer must be empty instead of a
// path built on nothing.
TEST(DesktopFolder, NoHomeResolvesToNothing) {
    ScopedEnv homeEnv("HOME", std::nullopt);
    ScopedEnv configEnv("XDG_CONFIG_HOME", std::nullopt);
    EXPECT_EQ(platform::GetSpecialFolderPath(0x19), u"");
}

}  // namespace
