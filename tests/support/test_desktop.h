#pragma once
// The desktop that a shortcut test writes to: on Linux the Desktop folder of a fresh home, on
// Windows the all-users desktop of the test's Wine prefix.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace support_test {

class TestDesktop {
  public:
    TestDesktop();
    ~TestDesktop();
    TestDesktop(const TestDesktop&) = delete;
    TestDesktop& operator=(const TestDesktop&) = delete;

    // Empty when there is no desktop to write to (the test should fail, not write elsewhere).
    std::filesystem::path Folder() const;

    // The file a shortcut called name (UTF-8) is on this desktop: a .desktop entry on Linux, a
    // .lnk on Windows.
    std::filesystem::path ShortcutFile(const std::string& name) const;

    // The shortcut called name read back: on Linux the entry as written; on Windows the link's
    // target (as its item list names it), arguments and working folder as IShellLinkW reads
    // them, each on a line
    // "\nTarget=...", "\nArguments=...", "\nFolder=...". Empty when there is none.
    std::string ShortcutText(const std::string& name) const;

    // The lines of ShortcutText, each with the line breaks around it, for a shortcut that
    // starts program (UTF-8) with arguments in folder: on Linux through wine.
    static std::vector<std::string> StartLines(const std::string& program,
                                               const std::string& arguments,
                                               const std::string& folder);

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace support_test
