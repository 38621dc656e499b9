// Shortcuts where the Linux realisation shows: the desktop entry's text, the desktop under
// $HOME and the run bit.
#include "support/shortcut.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/desktop_entry.h"
#include "tests/platform/scoped_env.h"
#include "tests/platform/scratch_folder.h"

namespace fs = std::filesystem;
using platform::MakeDesktopEntry;

namespace {

std::string Read(const fs::path& path) {
    return platform_test::ReadFile(path.string());
}

// Searching for the key with the newline before it matches whole keys at a line start, so "Exec"
// does not hit "TryExec=". "<absent>" tells a missing key from one with an empty value.
std::string Line(const std::string& entry, const std::string& key) {
    const size_t at = entry.find("\n" + key + "=");
    if (at == std::string::npos) return "<absent>";
    // The match starts at the newline, so 2 more skips it and the '=': for "\nExec=wine", at + 4 +
    // 2 lands on the 'w'.
    const size_t begin = at + key.size() + 2;
    return entry.substr(begin, entry.find('\n', begin) - begin);
}

struct ExecCase {
    std::u16string target;
    std::u16string arguments;
    std::string exec;  // as written in the file
    std::string path;
};

class DesktopEntryExecTest : public ::testing::TestWithParam<ExecCase> {};

TEST_P(DesktopEntryExecTest, QuotesAndEscapes) {
    const ExecCase& c = GetParam();
    const std::string entry = MakeDesktopEntry(c.target, u"N", u"", c.arguments, u"");
    EXPECT_EQ(Line(entry, "Exec"), c.exec);
    EXPECT_EQ(Line(entry, "Path"), c.path);
}

// Path has neither quotes nor field codes, so one backslash in the target shows as four in Exec
// but two in Path, and a percent is doubled only in Exec. A target without a slash is expected
// back as its own Path, and one directly under the root gives "/".
INSTANTIATE_TEST_SUITE_P(
    Cases, DesktopEntryExecTest,
    ::testing::Values(ExecCase{u"/opt/games/tarnic/tarnic.exe", u"-e=7",
                               R"(wine "/opt/games/tarnic/tarnic.exe" -e=7)", "/opt/games/tarnic"},
                      ExecCase{u"/home/u/My Games/tarnic/tarnic.exe", u"-e=7",
                               R"(wine "/home/u/My Games/tarnic/tarnic.exe" -e=7)",
                               "/home/u/My Games/tarnic"},
                      // Quote, dollar, backquote and backslash are escaped inside the quotes, and
                      // the backslash once more for the file's own escaping.
                      ExecCase{u"/d/a\"b$c`d\\e/x.exe", u"",
                               R"(wine "/d/a\\"b\\$c\\`d\\\\e/x.exe")", R"(/d/a"b$c`d\\e)"},
                      // A percent would be a field code.
                      ExecCase{u"/d/100%/x.exe", u"", R"(wine "/d/100%%/x.exe")", "/d/100%"},
                      ExecCase{u"/d/x.exe", u"-a \"two words\" plain",
                               R"(wine "/d/x.exe" -a "two words" plain)", "/d"},
                      ExecCase{u"x.exe", u"", R"(wine "x.exe")", "x.exe"},
                      ExecCase{u"/x.exe", u"", R"(wine "/x.exe")", "/"},
                      ExecCase{u"/d/line\nbreak/x.exe", u"", R"(wine "/d/line\nbreak/x.exe")",
                               R"(/d/line\nbreak)"}));

TEST(DesktopEntry, NameCommentIconAndFixedKeys) {
    const std::string entry =
        MakeDesktopEntry(u"/d/t.exe", u"Tarnic加速器", u"快速\n加速", u"", u"/d/icon.png");
    // A search from position 0 backwards can only match at the very start, so this checks the
    // prefix.
    EXPECT_EQ(entry.rfind("[Desktop Entry]\n", 0), 0u);
    EXPECT_EQ(Line(entry, "Type"), "Application");
    EXPECT_EQ(Line(entry, "Name"), "Tarnic加速器");
    // The expected text holds a backslash and an n: a real line break would end the value and
    // leave the rest as a line of its own.
    EXPECT_EQ(Line(entry, "Comment"), "快速\\n加速");
    EXPECT_EQ(Line(entry, "Icon"), "/d/icon.png");
    // Windows programs start through wine here; desktops hide the entry while it is missing.
    EXPECT_EQ(Line(entry, "TryExec"), "wine");
    const std::string bare = MakeDesktopEntry(u"/d/t.exe", u"n", u"", u"", u"");
    // An empty comment or icon must drop the key altogether; "Comment=" with nothing after it
    // would read back as an empty string and fail here.
    EXPECT_EQ(Line(bare, "Comment"), "<absent>");
    EXPECT_EQ(Line(bare, "Icon"), "<absent>");
}

// Gives each test its own home with a Desktop folder. XDG_CONFIG_HOME is overridden too, because a
// user-dirs.dirs found through it could name another desktop.
class ShortcutTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(home_ / "Desktop");
        homeEnv_.emplace("HOME", home_.string());
        configEnv_.emplace("XDG_CONFIG_HOME", std::nullopt);
    }
    void TearDown() override {
        homeEnv_.reset();
        configEnv_.reset();
    }
    platform_test::ScratchFolder scratch_;
    // Initialised from scratch_, so it has to stay declared after it.
    const fs::path home_ = scratch_.Path();
    std::optional<ScopedEnv> homeEnv_;
    std::optional<ScopedEnv> configEnv_;
};

TEST_F(ShortcutTest, SecondCallReplacesTheFirst) {
    ASSERT_TRUE(CreateDesktopShortcut(u"/old/t.exe", u"Tarnic加速器", u"", u"-e=7", u""));
    ASSERT_TRUE(CreateDesktopShortcut(u"/new/t.exe", u"Tarnic加速器", u"", u"-e=7", u""));
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(home_ / "Desktop")) files.push_back(e.path());
    // Fatal on a mismatch, because files[0] is read next.
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].filename().string(), "Tarnic加速器.desktop");
    const std::string entry = Read(files[0]);
    EXPECT_EQ(Line(entry, "Exec"), R"(wine "/new/t.exe" -e=7)");
    struct stat st {};
    ASSERT_EQ(::stat(files[0].c_str(), &st), 0);
    EXPECT_NE(st.st_mode & S_IXUSR, 0u) << "desktops only start entries with the run bit";
}

TEST_F(ShortcutTest, UnresolvableDesktopWritesNothing) {
    // Works only while the folder is empty. The home must then stay empty, which shows that the
    // failed call neither made Desktop again nor wrote beside it.
    fs::remove(home_ / "Desktop");
    EXPECT_FALSE(CreateDesktopShortcut(u"/d/t.exe", u"Tarnic加速器", u"", u"-e=7", u""));
    EXPECT_TRUE(fs::is_empty(home_));
    // Covers the second way to fail, no home at all. This local ends with the test body, before
    // TearDown resets homeEnv_.
    ScopedEnv noHome("HOME", std::nullopt);
    EXPECT_FALSE(CreateDesktopShortcut(u"/d/t.exe", u"Tarnic加速器", u"", u"-e=7", u""));
}

}  // namespace
