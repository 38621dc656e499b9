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

}  // namespace
