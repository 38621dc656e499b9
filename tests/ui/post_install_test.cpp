#include "ui/post_install.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "download/install_record.h"
#include "platform/file_system.h"
#include "platform/program_search.h"
#include "platform/text.h"
#include "platform/tree_file.h"
#include "tests/platform/scoped_env.h"
#include "tests/platform/scratch_folder.h"
#include "tests/support/test_desktop.h"
#include "tests/ui/open_shortcut.h"
#include "tests/ui/signed_programs.h"

namespace fs = std::filesystem;
using ui_test::Signed;

namespace {

// The longest path the system takes, with its terminator: PATH_MAX, or on Windows the
// MAX_PATH of 260 UTF-16 units.
#if defined(_WIN32)
constexpr size_t kPathLimit = 260;
#else
constexpr size_t kPathLimit = PATH_MAX;
#endif

std::string Read(const fs::path& path) {
    return platform_test::ReadFile(path.string());
}

void Write(const fs::path& path, const std::string& text) {
    platform_test::WriteFile(path.string(), text);
}

std::u16string U(const fs::path& path) {
    return platform::Utf8ToUtf16(path.string());
}

// One code-signing CA and two programs for the whole process (ui_test::Signed): making keys
// is slow.
class PostInstallTest : public ::testing::Test {
  protected:
    void SetUp() override {
        install_ = root_ / "Games" / "Steam";
        // A stand-in for wine that records where and with what it was started, and says so
        // when the program it was given is not there (on Windows, one more file of the test's
        // that must stay).
        fs::create_directories(root_ / "bin");
        Write(root_ / "bin" / "wine",
              "#!/bin/sh\n{ pwd; printf '%s\\n' \"$@\"; [ -f \"$1\" ] || echo missing; } > \"" +
                  (root_ / "wine.tmp").string() + "\"\nmv \"" + (root_ / "wine.tmp").string() +
                  "\" \"" + (root_ / "wine.log").string() + "\"\n");
        fs::permissions(root_ / "bin" / "wine", fs::perms::owner_all);
#if defined(_WIN32)
        // Windows programs start by themselves there: the signed programs record their own
        // start, in the same lines.
        starts_.emplace("KELVANE_TEST_START_LOG", (root_ / "wine.log").string());
#else
        starts_.emplace("PATH", (root_ / "bin").string() + ":/usr/bin:/bin");
#endif
        ca_.emplace("KELVANE_CODESIGN_CA", Signed().anchors.string());
    }
    void TearDown() override {
        starts_.reset();
        ca_.reset();
    }

    // Waits a bounded time for the detached stand-in to report.
    std::string WineLog(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (fs::exists(root_ / "wine.log")) return Read(root_ / "wine.log");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return {};
    }

    // What the stand-in records for install_/subfolder/program started with extra lines of
    // arguments.
    std::string Started(const char* subfolder, const char* program,
                        const std::string& arguments = "") const {
        return (install_ / subfolder).string() + "\n" + (install_ / subfolder / program).string() +
               "\n" + arguments;
    }

    // The install button's part: makes the install folder, recording what it made.
    void PressInstall() {
        CInstallRecord made;
        std::string error;
        ASSERT_TRUE(platform::CreateFolderTree(install_.string(), error, &made)) << error;
        CInstallRecord::ForFolder(U(install_))->Adopt(made);
    }

    // Writes a file into the install folder as the download does, recording what it made.
    void WriteAsInstall(const std::string& relative, const std::string& bytes) {
        platform::TreeFileWriter writer;
        writer.SetJournal(CInstallRecord::ForFolder(U(install_)).get());
        std::string error;
        ASSERT_EQ(writer.Open(install_.string(), relative, error),
                  platform::TreeFileWriter::OpenResult::Opened)
            << error;
        ASSERT_TRUE(writer.Write(bytes.data(), bytes.size()));
        ASSERT_TRUE(writer.Commit(error)) << error;
    }

    void PlaceProgram(const fs::path& source, const char* subfolder, const char* name) {
        fs::create_directories(install_ / subfolder);
        fs::copy_file(source, install_ / subfolder / name);
    }

    platform_test::ScratchFolder scratch_;
    const fs::path root_ = scratch_.Path();
    fs::path install_;
    // What lets the test see the programs started: the stand-in first on PATH, or on Windows
    // the start log the signed programs write.
    std::optional<ScopedEnv> starts_;
    std::optional<ScopedEnv> ca_;
};

TEST_F(PostInstallTest, SignedProgramStartsThroughWineInItsFolder) {
    PlaceProgram(Signed().signedProgram, "tarnic", "tarnic.exe");
    EXPECT_TRUE(LaunchInstalledProgram(U(install_), u"tarnic", u"tarnic.exe"));
    EXPECT_EQ(WineLog(), (install_ / "tarnic").string() + "\n" +
                             (install_ / "tarnic" / "tarnic.exe").string() + "\n");
}

TEST_F(PostInstallTest, FolderWithSpacesAndShellCharactersIsPassedAsOneArgument) {
    install_ = root_ / "My Games; $(touch pwned)" / "Steam";
    PlaceProgram(Signed().signedProgram, "Steam", "SteamSetup.exe");
    EXPECT_TRUE(LaunchInstalledProgram(U(install_), u"Steam", u"SteamSetup.exe"));
    EXPECT_EQ(WineLog(), (install_ / "Steam").string() + "\n" +
                             (install_ / "Steam" / "SteamSetup.exe").string() + "\n");
    EXPECT_FALSE(fs::exists(root_ / "pwned"));
}

TEST_F(PostInstallTest, NothingStartsForMissingUnsignedOrForeignProgram) {
    struct Case {
        const char* label;
        fs::path source;  // empty: nothing placed
        std::string caFile;
    };
    const Case cases[] = {
        {"missing", {}, ""},
        {"unsigned", Signed().unsignedProgram, ""},
        {"signed by an untrusted CA", Signed().signedProgram, Signed().foreignAnchors.string()},
        {"not a program", root_ / "script.exe", ""},
    };
    Write(root_ / "script.exe", "#!/bin/sh\necho hi\n");
    for (const Case& c : cases) {
        fs::remove_all(install_);
        if (!c.source.empty()) PlaceProgram(c.source, "Steam", "SteamSetup.exe");
        std::optional<ScopedEnv> otherCa;
        if (!c.caFile.empty()) otherCa.emplace("KELVANE_CODESIGN_CA", c.caFile);
        EXPECT_FALSE(LaunchInstalledProgram(U(install_), u"Steam", u"SteamSetup.exe")) << c.label;
    }
    EXPECT_EQ(WineLog(std::chrono::milliseconds(300)), "");
}

TEST_F(PostInstallTest, WithoutWineNothingStarts) {
    if (platform::WindowsProgramRunner().empty()) {
        GTEST_SKIP() << "this system starts Windows programs itself: there is no runner to miss";
    }
    PlaceProgram(Signed().signedProgram, "tarnic", "tarnic.exe");
    // The machine may well have wine: the PATH here holds only a folder without one.
    fs::create_directories(root_ / "no-wine");
    ScopedEnv path("PATH", (root_ / "no-wine").string());
    EXPECT_FALSE(LaunchInstalledProgram(U(install_), u"tarnic", u"tarnic.exe"));
}

TEST_F(PostInstallTest, ProgramStartsAgainOnEverySecondPress) {
    PlaceProgram(Signed().signedProgram, "tarnic", "tarnic.exe");
    EXPECT_TRUE(LaunchInstalledProgram(U(install_), u"tarnic", u"tarnic.exe"));
    ASSERT_NE(WineLog(), "");
    fs::remove(root_ / "wine.log");
    EXPECT_TRUE(LaunchInstalledProgram(U(install_), u"tarnic", u"tarnic.exe"));
    EXPECT_NE(WineLog(), "");
}

TEST_F(PostInstallTest, PartialInstallThatWasAloneIsRemovedCompletely) {
    struct Case {
        const char* name;
        bool baseExisted;  // the folder above the install folder was there before
    };
    for (const Case c : {Case{"base folder there before", true}, Case{"base folder made", false}}) {
        SCOPED_TRACE(c.name);
        install_ = root_ / c.name / "Steam";
        if (c.baseExisted) fs::create_directories(install_.parent_path());
        PressInstall();
        WriteAsInstall("Steam/bin/a.dll", "a");
        WriteAsInstall("Steam/SteamSetup.exe", "s");
        WriteAsInstall("tarnic/tarnic.exe", "t");
        RemovePartialInstall(U(install_));
        EXPECT_FALSE(fs::exists(install_));
        EXPECT_EQ(fs::exists(install_.parent_path()), c.baseExisted)
            << "a folder the install press made for the install folder goes with it";
        EXPECT_TRUE(fs::exists(root_));
    }
}

TEST_F(PostInstallTest, WhatTheFolderHeldBeforeStays) {
    // The user's own Steam, saves beside the game's files, and a file under a name the install
    // then writes: none of it is the install's.
    Write(install_ / "Steam" / "steamapps" / "common" / "MyGame" / "save.dat", "my save");
    Write(install_ / "Steam" / "Steam" / "userdata" / "mysave.dat", "mine");
    Write(install_ / "tarnic" / "tarnic.exe", "the user's own");
    Write(install_ / "notes.txt", "mine too");
    fs::create_directories(install_ / "Steam" / "empty");
    PressInstall();
    WriteAsInstall("Steam/Steam/game.dat", "g");
    WriteAsInstall("Steam/Steam/bin/a.dll", "a");
    WriteAsInstall("tarnic/tarnic.exe", "replaced");
    RemovePartialInstall(U(install_));
    EXPECT_EQ(Read(install_ / "Steam" / "steamapps" / "common" / "MyGame" / "save.dat"), "my save");
    EXPECT_EQ(Read(install_ / "Steam" / "Steam" / "userdata" / "mysave.dat"), "mine");
    EXPECT_EQ(Read(install_ / "tarnic" / "tarnic.exe"), "replaced") << "replaced, never removed";
    EXPECT_EQ(Read(install_ / "notes.txt"), "mine too");
    EXPECT_TRUE(fs::is_directory(install_ / "Steam" / "empty"));
    EXPECT_FALSE(fs::exists(install_ / "Steam" / "Steam" / "game.dat"));
    EXPECT_FALSE(fs::exists(install_ / "Steam" / "Steam" / "bin"));
}

TEST_F(PostInstallTest, AFileOfTheInstallMadeReadOnlyStaysWithItsFolders) {
    PressInstall();
    WriteAsInstall("Steam/bin/a.dll", "a");
    WriteAsInstall("Steam/bin/kept.dll", "k");
    WriteAsInstall("tarnic/tarnic.exe", "t");
    fs::permissions(install_ / "Steam" / "bin" / "kept.dll", fs::perms::owner_read);
    RemovePartialInstall(U(install_));
    EXPECT_EQ(Read(install_ / "Steam" / "bin" / "kept.dll"), "k");
    EXPECT_FALSE(fs::exists(install_ / "Steam" / "bin" / "a.dll"));
    EXPECT_FALSE(fs::exists(install_ / "tarnic"));
    fs::permissions(install_ / "Steam" / "bin" / "kept.dll", fs::perms::owner_all);
}

TEST_F(PostInstallTest, LinksPutInPlaceOfWhatTheInstallMadeAreNotFollowed) {
#if defined(_WIN32)
    GTEST_SKIP() << "symbolic links need a privilege on Windows, and Wine makes Linux links; "
                    "the clean-up's Windows meaning of them is in tests/windows/"
                    "win32_tree_file_test.cpp";
#endif
    Write(root_ / "Documents" / "thesis.txt", "years of work");
    fs::create_directories(root_ / "Empty");
    PressInstall();
    WriteAsInstall("Steam/a", "a");
    WriteAsInstall("Steam/bin/b", "b");
    WriteAsInstall("tarnic/tarnic.exe", "t");
    // Since written: a file and a made folder turned into links to the user's things.
    fs::remove(install_ / "Steam" / "a");
    fs::create_symlink(root_ / "Documents" / "thesis.txt", install_ / "Steam" / "a");
    fs::remove_all(install_ / "Steam" / "bin");
    fs::create_directory_symlink(root_ / "Empty", install_ / "Steam" / "bin");
    RemovePartialInstall(U(install_));
    EXPECT_EQ(Read(root_ / "Documents" / "thesis.txt"), "years of work");
    EXPECT_TRUE(fs::is_directory(root_ / "Empty"));
    EXPECT_TRUE(fs::is_symlink(install_ / "Steam" / "a"));
    EXPECT_TRUE(fs::is_symlink(install_ / "Steam" / "bin"));
    EXPECT_FALSE(fs::exists(install_ / "tarnic"));
}

TEST_F(PostInstallTest, NothingToRemoveAndOverlongFolderAreHarmless) {
    RemovePartialInstall(U(root_ / "never-created"));
    const std::u16string overlong = U(root_) + u"/" + std::u16string(5000, u'x');
    RemovePartialInstall(overlong);
    EXPECT_FALSE(LaunchInstalledProgram(overlong, u"Steam", u"SteamSetup.exe"));
    EXPECT_TRUE(fs::exists(root_ / "bin" / "wine"));
}

// Each fixed path with its terminator within the system's limit; the launcher's is the longer
// one.
TEST_F(PostInstallTest, InstallPathsFitUpToTheLauncherAtPathMax) {
    struct Case {
        size_t length;
        bool fits;
    };
    const size_t launcher = std::string("/Steam/SteamSetup.exe").size();
    for (const Case c : {Case{kPathLimit - 1 - launcher, true}, Case{kPathLimit - launcher, false},
                         Case{100, true}, Case{kPathLimit + 10, false}}) {
        std::u16string folder = U(root_);
        while (folder.size() < c.length) {
            folder +=
                u"/" + std::u16string(std::min<size_t>(200, c.length - folder.size() - 1), u'f');
        }
        if (folder.back() == u'/') folder += u"x";
        ASSERT_EQ(folder.size(), std::max(c.length, U(root_).size()));
        EXPECT_EQ(InstallPathsFit(folder), c.fits) << c.length;
    }
    EXPECT_FALSE(InstallPathsFit(U(root_) + u"/" + std::u16string(256, u'n')));
}

class AcceleratorShortcutTest : public PostInstallTest {
  protected:
    // The desktop may be the system's own (on Windows): a shortcut of that name left there by
    // anyone goes before and after each case.
    void SetUp() override {
        PostInstallTest::SetUp();
        ASSERT_FALSE(desktop_.Folder().empty());
        std::error_code ignored;
        fs::remove(Shortcut(), ignored);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove(Shortcut(), ignored);
        PostInstallTest::TearDown();
    }
    fs::path Shortcut() const { return desktop_.ShortcutFile("Tarnic加速器"); }
    std::string ShortcutText() const { return desktop_.ShortcutText("Tarnic加速器"); }

    // Opens the shortcut as a desktop would, with the system's own reader and launcher, and
    // returns what the started program recorded.
    std::string OpenAsTheDesktopWould() {
        const std::string failure = ui_test::OpenShortcut(Shortcut());
        return failure.empty() ? WineLog() : failure;
    }

    support_test::TestDesktop desktop_;
};

TEST_F(AcceleratorShortcutTest, OpensTheAcceleratorThroughWineLikeItsButton) {
    PlaceProgram(Signed().signedProgram, "tarnic", "tarnic.exe");
    ASSERT_TRUE(CreateAcceleratorShortcut(U(install_), u"Tarnic加速器"));
#if defined(_WIN32)
    EXPECT_TRUE(fs::exists(Shortcut())) << "a link's name is its file's";
#else
    const std::string entry = ShortcutText();
    EXPECT_NE(entry.find("\nName=Tarnic加速器\n"), std::string::npos) << entry;
#endif
    // What the accelerator button starts, in the same folder, with the shortcut's argument.
    EXPECT_EQ(OpenAsTheDesktopWould(), Started("tarnic", "tarnic.exe", "-e=7\n"));
    fs::remove(root_ / "wine.log");
    ASSERT_TRUE(LaunchInstalledProgram(U(install_), u"tarnic", u"tarnic.exe"));
    EXPECT_EQ(WineLog(), Started("tarnic", "tarnic.exe"));
}

TEST_F(AcceleratorShortcutTest, FolderWithSpacesQuotesAndPercentOpensAsItIs) {
#if defined(_WIN32)
    // No quotes in a Windows name; its shell expands %NAME%.
    install_ = root_ / "My Games 100% %PATH% `id`" / "Steam";
#else
    install_ = root_ / "My \"Games\" 100% $HOME `id`" / "Steam";
#endif
    PlaceProgram(Signed().signedProgram, "tarnic", "tarnic.exe");
    ASSERT_TRUE(CreateAcceleratorShortcut(U(install_), u"Tarnic加速器"));
    EXPECT_EQ(OpenAsTheDesktopWould(), Started("tarnic", "tarnic.exe", "-e=7\n"));
}

TEST_F(AcceleratorShortcutTest, NoShortcutForWhatTheButtonWouldNotStart) {
    Write(root_ / "script.exe", "#!/bin/sh\necho hi\n");
    for (const fs::path& source : {fs::path(), Signed().unsignedProgram, root_ / "script.exe"}) {
        fs::remove_all(install_);
        if (!source.empty()) PlaceProgram(source, "tarnic", "tarnic.exe");
        EXPECT_FALSE(CreateAcceleratorShortcut(U(install_), u"Tarnic加速器")) << source;
        EXPECT_FALSE(fs::exists(Shortcut())) << source;
    }
}

// A shortcut an earlier install left may point at a program this install's check refuses (or
// at one that is gone): it goes before anything else, and a new one comes only for a program
// that verifies.
TEST_F(AcceleratorShortcutTest, TheOldShortcutGoesFirstAndOnlyAVerifiedProgramGetsANewOne) {
    const fs::path earlier = root_ / "Earlier" / "Steam";
    fs::create_directories(earlier / "tarnic");
    fs::copy_file(Signed().signedProgram, earlier / "tarnic" / "tarnic.exe");
    Write(root_ / "script.exe", "#!/bin/sh\necho hi\n");
    struct Case {
        const char* label;
        fs::path source;  // what this install placed as the accelerator; empty: nothing
        bool written;
    };
    const Case cases[] = {
        {"missing", {}, false},
        {"unsigned", Signed().unsignedProgram, false},
        {"not a program", root_ / "script.exe", false},
        {"signed", Signed().signedProgram, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(CreateAcceleratorShortcut(U(earlier), u"Tarnic加速器"));
        ASSERT_NE(ShortcutText().find((earlier / "tarnic" / "tarnic.exe").string()),
                  std::string::npos);
        fs::remove_all(install_);
        if (!c.source.empty()) PlaceProgram(c.source, "tarnic", "tarnic.exe");
        EXPECT_EQ(CreateAcceleratorShortcut(U(install_), u"Tarnic加速器"), c.written);
        if (!c.written) {
            EXPECT_FALSE(fs::exists(fs::symlink_status(Shortcut())));
            continue;
        }
        const std::string entry = ShortcutText();
        EXPECT_NE(entry.find((install_ / "tarnic" / "tarnic.exe").string()), std::string::npos)
            << entry;
        EXPECT_EQ(entry.find(earlier.string()), std::string::npos) << entry;
    }
}

// A desktop opens its shortcuts from a folder of its own: a target that is not the program's
// full path would start something else there, or nothing. The accelerator is there, signed,
// and the button would start it from the working folder; the shortcut is still not written.
TEST_F(AcceleratorShortcutTest, NoShortcutWhoseTargetIsNotTheFullPath) {
    PlaceProgram(Signed().signedProgram, "tarnic", "tarnic.exe");
    const fs::path before = fs::current_path();
    fs::current_path(install_.parent_path());
    const bool written = CreateAcceleratorShortcut(u"Steam", u"Tarnic加速器");
    fs::current_path(before);
    EXPECT_FALSE(written);
    EXPECT_FALSE(fs::exists(Shortcut()));
    ASSERT_TRUE(CreateAcceleratorShortcut(U(install_), u"Tarnic加速器"));
    EXPECT_TRUE(fs::exists(Shortcut()));
}

TEST_F(AcceleratorShortcutTest, WithoutWineTheDesktopOffersNothingToOpen) {
    if (platform::WindowsProgramRunner().empty()) {
        GTEST_SKIP() << "this system starts Windows programs itself: there is no runner to miss";
    }
    PlaceProgram(Signed().signedProgram, "tarnic", "tarnic.exe");
    ASSERT_TRUE(CreateAcceleratorShortcut(U(install_), u"Tarnic加速器"));
    fs::create_directories(root_ / "no-wine");
    ScopedEnv path("PATH", (root_ / "no-wine").string());
    EXPECT_EQ(OpenAsTheDesktopWould(), "<not loadable>");
}

}  // namespace
