// Desktop shortcuts as both systems promise them.
#include "support/shortcut.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "platform/text.h"
#include "support/test_desktop.h"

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
    ASSERT_TRUE(CreateDesktopShortcut(u"C:\\a\\t.exe", u"kelvane-gone加速器", u"", u"-e=7", u""));
    ASSERT_TRUE(CreateDesktopShortcut(u"C:\\a\\t.exe", u"kelvane-kept加速器", u"", u"", u""));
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

}  // namespace
