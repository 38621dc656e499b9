#pragma once
// The desktop that a shortcut test writes to: on Linux the Desktop folder of a fresh home, on
// Windows the all-users desktop of the test's Wine prefix.
#include <filesystem>
#include <memory>

namespace support_test {

class TestDesktop {
  public:
    TestDesktop();
    ~TestDesktop();
    TestDesktop(const TestDesktop&) = delete;
    TestDesktop& operator=(const TestDesktop&) = delete;

    // Empty when there is no desktop to write to (the test should fail, not write elsewhere).
    std::filesystem::path Folder() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace support_test
