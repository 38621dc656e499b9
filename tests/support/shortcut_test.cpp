// Desktop shortcuts as both systems promise them.
#include "support/shortcut.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/system.h"
#include "platform/text.h"
#include "tests/support/test_desktop.h"

namespace fs = std::filesystem;

namespace {

// What a refused name would leave if it were taken as a path: its last part with the
// shortcut's suffix, on the desktop or above it. Other tests may write their own shortcuts to
// the same desktop meanwhile, so only these count.
bool FromARefusedName(const fs::path& entry) {
    const std::u8string name = entry.filename().u8string();
    for (const std::u8string start : {u8"escape", u8".", u8"b.", u8"x.", u8"C", u8"a"}) {
        if (name.rfind(start, 0) == 0) return true;
    }
    return false;
}

std::set<fs::path> Entries(const fs::path& folder) {
    std::set<fs::path> entries;
    std::error_code ignored;
    for (const auto& e : fs::directory_iterator(folder, ignored)) {
        if (FromARefusedName(e.path())) entries.insert(e.path());
    }
    return entries;
}

// A name that is not a plain file name would put the shortcut somewhere else, or nowhere.
TEST(Shortcut, NameThatIsNotAFileNameIsRefused) {
    support_test::TestDesktop desktop;
    ASSERT_FALSE(desktop.Folder().empty());
    const std::set<fs::path> desktopBefore = Entries(desktop.Folder());
    const std::set<fs::path> aboveBefore = Entries(desktop.Folder().parent_path());
    for (const std::u16string name :
         {u"", u".", u"..", u"../escape", u"a/b", u"..\\escape", u"C:x"}) {
        EXPECT_FALSE(CreateDesktopShortcut(u"C:\\t.exe", name, u"", u"", u""))
            << platform::Utf16ToUtf8(name);
    }
    EXPECT_EQ(Entries(desktop.Folder()), desktopBefore);
    EXPECT_EQ(Entries(desktop.Folder().parent_path()), aboveBefore);
}

// The shortcut file of a name, whichever kind the system writes.
fs::path ShortcutFile(const fs::path& desktop, const std::string& name) {
    for (const char* suffix : {".lnk", ".desktop"}) {
        const fs::path file = desktop / fs::u8path(name + suffix);
        if (fs::exists(fs::symlink_status(file))) return file;
    }
    return {};
}

// Removing takes only the shortcut of that name, and leaves a desktop without one as it is.
TEST(Shortcut, RemovingTakesTheShortcutOfThatNameOnly) {
    support_test::TestDesktop desktop;
    ASSERT_FALSE(desktop.Folder().empty());
    const std::u16string separator(1, static_cast<char16_t>(platform::PathSeparators()[0]));
    const std::u16string target =
        platform::Utf8ToUtf16(platform::SystemRootFolder()) + u"a" + separator + u"t.exe";
    ASSERT_TRUE(CreateDesktopShortcut(target, u"kelvane-gone加速器", u"", u"-e=7", u""));
    ASSERT_TRUE(CreateDesktopShortcut(target, u"kelvane-kept加速器", u"", u"", u""));
    const fs::path gone = ShortcutFile(desktop.Folder(), "kelvane-gone加速器");
    const fs::path kept = ShortcutFile(desktop.Folder(), "kelvane-kept加速器");
    ASSERT_FALSE(gone.empty());
    ASSERT_FALSE(kept.empty());

    EXPECT_TRUE(RemoveDesktopShortcut(u"kelvane-gone加速器"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(gone)));
    EXPECT_TRUE(fs::exists(kept));
    // Nothing of that name left: still done.
    EXPECT_TRUE(RemoveDesktopShortcut(u"kelvane-gone加速器"));
    // A folder that happens to carry the name is not a shortcut to remove.
    const fs::path folder =
        kept.parent_path() / (kept.stem().u8string() + u8"-folder" + kept.extension().u8string());
    fs::create_directory(folder);
    EXPECT_FALSE(RemoveDesktopShortcut(u"kelvane-kept加速器-folder"));
    EXPECT_TRUE(fs::is_directory(folder));
    for (const std::u16string name : {u"", u"..", u"../escape", u"a/b", u"C:x"}) {
        EXPECT_FALSE(RemoveDesktopShortcut(name)) << platform::Utf16ToUtf8(name);
    }
    EXPECT_TRUE(RemoveDesktopShortcut(u"kelvane-kept加速器"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(kept)));
    fs::remove(folder);
}

bool HasShortcutNamed(const fs::path& folder, const std::u8string& name) {
    std::error_code ignored;
    for (const auto& e : fs::directory_iterator(folder, ignored)) {
        if (e.path().stem().u8string() == name) return true;
    }
    return false;
}

// The Windows desktop outlives the test (it is the prefix's), so the test clears its own.
void RemoveShortcutsNamed(const fs::path& folder, const std::u8string& name) {
    std::error_code ignored;
    std::vector<fs::path> found;
    for (const auto& e : fs::directory_iterator(folder, ignored)) {
        if (e.path().stem().u8string() == name) found.push_back(e.path());
    }
    for (const fs::path& path : found) fs::remove(path, ignored);
}

// The desktop opens a shortcut from a folder of its own, and the system cuts what does not fit
// its limits: a relative target, or one too long for the system, would start some other file or
// nothing, so no such shortcut is written. A whole full path is.
TEST(Shortcut, TargetThatIsNotAWholeFullPathIsRefused) {
    support_test::TestDesktop desktop;
    ASSERT_FALSE(desktop.Folder().empty());
    RemoveShortcutsNamed(desktop.Folder(), u8"kelvane-target-check");
    const std::u16string root = platform::Utf8ToUtf16(platform::SystemRootFolder());
    const std::u16string separator(1, static_cast<char16_t>(platform::PathSeparators()[0]));
    std::u16string deep = root + u"Games";
    while (deep.size() < 5000) deep += separator + std::u16string(200, u'd');
    for (const std::u16string& target :
         {std::u16string(u"tarnic.exe"), u"tarnic" + separator + u"tarnic.exe",
          root + std::u16string(300, u'a') + u".exe", deep + separator + u"tarnic.exe"}) {
        EXPECT_FALSE(CreateDesktopShortcut(target, u"kelvane-target-check", u"", u"-e=7", u""))
            << platform::Utf16ToUtf8(target).substr(0, 40);
        EXPECT_FALSE(HasShortcutNamed(desktop.Folder(), u8"kelvane-target-check"));
    }
    EXPECT_TRUE(CreateDesktopShortcut(root + u"Games" + separator + u"tarnic.exe",
                                      u"kelvane-target-check", u"", u"-e=7", u""));
    EXPECT_TRUE(HasShortcutNamed(desktop.Folder(), u8"kelvane-target-check"));
    RemoveShortcutsNamed(desktop.Folder(), u8"kelvane-target-check");
}

}  // namespace
