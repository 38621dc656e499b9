// The session claim as Linux keeps it: a locked file in a private runtime folder, per display.
#include "platform/session_claim.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "tests/platform/scoped_env.h"
#include "tests/platform/scratch_folder.h"

namespace fs = std::filesystem;

namespace {

class SessionClaimPosix : public ::testing::Test {
  protected:
    void SetUp() override {
        display_.emplace("DISPLAY", ":42");
        wayland_.emplace("WAYLAND_DISPLAY", std::nullopt);
        temp_.emplace("TMPDIR", (root_ / "tmp").string());
        fs::create_directories(root_ / "tmp");
        fs::create_directories(root_ / "run");
        fs::permissions(root_ / "run", fs::perms::owner_all);
        runtime_.emplace("XDG_RUNTIME_DIR", (root_ / "run").string());
    }
    fs::path Fallback() const { return root_ / "tmp" / ("kelvane-" + std::to_string(::geteuid())); }

    platform_test::ScratchFolder scratch_;
    const fs::path root_ = scratch_.Path();
    std::optional<ScopedEnv> display_, wayland_, temp_, runtime_;
};

// The runtime folder is taken only when it is the user's own and private; otherwise a private
// folder of the user's in the temp folder holds the lock.
TEST_F(SessionClaimPosix, LockLivesInAPrivateRuntimeFolder) {
    fs::create_directories(root_ / "open");
    fs::permissions(root_ / "open", fs::perms::all);
    struct Case {
        std::optional<std::string> runtime;
        fs::path folder;
    };
    const Case cases[] = {
        {(root_ / "run").string(), root_ / "run"},
        {(root_ / "open").string(), Fallback()},  // others may write there
        {std::nullopt, Fallback()},
        {"relative/run", Fallback()},
        {(root_ / "missing").string(), Fallback()},
    };
    for (const Case& c : cases) {
        ScopedEnv runtime("XDG_RUNTIME_DIR", c.runtime);
        const auto claim = platform::ClaimSession("kelvane-test-folder");
        ASSERT_NE(claim, nullptr);
        EXPECT_TRUE(claim->Holds()) << c.runtime.value_or("<unset>");
        EXPECT_TRUE(fs::exists(c.folder / "kelvane-test-folder-_42.lock"))
            << c.runtime.value_or("<unset>");
        EXPECT_EQ(platform::ClaimSession("kelvane-test-folder"), nullptr);
    }
    EXPECT_EQ(fs::status(Fallback()).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_TRUE(fs::is_empty(root_ / "open"));
}

// A fallback folder that someone made first, open to others or a link, is not used: the
// claim then checks nothing (the program runs) and writes nothing there.
TEST_F(SessionClaimPosix, FallbackFolderNotOfTheUsersOwnMakingIsNotUsed) {
    runtime_.emplace("XDG_RUNTIME_DIR", std::nullopt);
    fs::create_directories(root_ / "elsewhere");
    fs::permissions(root_ / "elsewhere", fs::perms::owner_all);
    for (const bool link : {false, true}) {
        std::error_code ignored;
        fs::remove_all(Fallback(), ignored);
        if (link) {
            fs::create_directory_symlink(root_ / "elsewhere", Fallback());
        } else {
            fs::create_directory(Fallback());
            fs::permissions(Fallback(), fs::perms::all);
        }
        const auto first = platform::ClaimSession("kelvane-test-planted");
        const auto second = platform::ClaimSession("kelvane-test-planted");
        ASSERT_NE(first, nullptr) << link;
        ASSERT_NE(second, nullptr) << link;
        EXPECT_FALSE(first->Holds()) << link;
        EXPECT_FALSE(platform::WakeSessionHolder("kelvane-test-planted")) << link;
        EXPECT_TRUE(fs::is_empty(root_ / "elsewhere")) << link;
        if (!link) {
            EXPECT_TRUE(fs::is_empty(Fallback()));
        }
    }
}

TEST_F(SessionClaimPosix, EachDisplayIsASessionOfItsOwn) {
    const auto first = platform::ClaimSession("kelvane-test-display");
    ASSERT_NE(first, nullptr);
    {
        ScopedEnv display("DISPLAY", ":43");
        const auto other = platform::ClaimSession("kelvane-test-display");
        ASSERT_NE(other, nullptr);
        EXPECT_TRUE(other->Holds());
    }
    {
        // Separators in a display name never reach the file name.
        ScopedEnv display("DISPLAY", "../../x:1/2");
        const auto odd = platform::ClaimSession("kelvane-test-display");
        ASSERT_NE(odd, nullptr);
        EXPECT_TRUE(fs::exists(root_ / "run" / "kelvane-test-display-.._.._x_1_2.lock"));
    }
    EXPECT_EQ(platform::ClaimSession("kelvane-test-display"), nullptr);
}

// Another process's claim holds until it dies, however it dies; then the next start claims.
TEST_F(SessionClaimPosix, ClaimOfAKilledHolderIsFree) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        const auto claim = platform::ClaimSession("kelvane-test-killed");
        const char held = claim && claim->Holds() ? '1' : '0';
        (void)!::write(ready[1], &held, 1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char held = 0;
    ASSERT_EQ(::read(ready[0], &held, 1), 1);
    ::close(ready[0]);
    EXPECT_EQ(held, '1');
    EXPECT_EQ(platform::ClaimSession("kelvane-test-killed"), nullptr);
    EXPECT_TRUE(platform::WakeSessionHolder("kelvane-test-killed")) << "it listens from the start";
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_FALSE(platform::WakeSessionHolder("kelvane-test-killed")) << "the dead one's socket";
    const auto next = platform::ClaimSession("kelvane-test-killed");
    ASSERT_NE(next, nullptr);
    EXPECT_TRUE(next->Holds());
    EXPECT_TRUE(platform::WakeSessionHolder("kelvane-test-killed")) << "the new holder's own";
}

}  // namespace
