#include "ui/post_install.h"

#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "download/install_record.h"
#include "platform/file_system.h"
#include "platform/text.h"
#include "platform/tree_file.h"
#include "tests/platform/scoped_env.h"
#include "tests/platform/scratch_folder.h"

namespace fs = std::filesystem;

namespace {

std::string Read(const fs::path& path) {
    return platform_test::ReadFile(path.string());
}

void Write(const fs::path& path, const std::string& text) {
    platform_test::WriteFile(path.string(), text);
}

std::u16string U(const fs::path& path) {
    return platform::Utf8ToUtf16(path.string());
}

// One code-signing CA and two programs for the whole suite: making keys is slow.
class PostInstallTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        char pattern[] = "/tmp/kelvane-sign-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        signing_ = new fs::path(pattern);
        const std::string tool = std::string(KELVANE_SOURCE_DIR) + "/tools/demo/signed_pe.py";
        const std::string dir = signing_->string();
        ASSERT_EQ(std::system(("python3 " + tool + " ca " + dir + "/ca").c_str()), 0);
        ASSERT_EQ(std::system(("python3 " + tool + " program " + dir +
                               "/signed.exe launcher --sign " + dir + "/ca")
                                  .c_str()),
                  0);
        ASSERT_EQ(
            std::system(("python3 " + tool + " program " + dir + "/unsigned.exe launcher").c_str()),
            0);
    }
    static void TearDownTestSuite() {
        fs::remove_all(*signing_);
        delete signing_;
    }

    void SetUp() override {
        install_ = root_ / "Games" / "Steam";
        // A stand-in for wine that records where and with what it was started, and says so
        // when the program it was given is not there.
        fs::create_directories(root_ / "bin");
        Write(root_ / "bin" / "wine",
              "#!/bin/sh\n{ pwd; printf '%s\\n' \"$@\"; [ -f \"$1\" ] || echo missing; } > \"" +
                  (root_ / "wine.tmp").string() + "\"\nmv \"" + (root_ / "wine.tmp").string() +
                  "\" \"" + (root_ / "wine.log").string() + "\"\n");
        fs::permissions(root_ / "bin" / "wine", fs::perms::owner_all);
        path_.emplace("PATH", (root_ / "bin").string() + ":/usr/bin:/bin");
        ca_.emplace("KELVANE_CODESIGN_CA", (*signing_ / "ca" / "ca.pem").string());
    }
    void TearDown() override {
        path_.reset();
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

    static fs::path* signing_;
    platform_test::ScratchFolder scratch_;
    const fs::path root_ = scratch_.Path();
    fs::path install_;
    std::optional<ScopedEnv> path_;
    std::optional<ScopedEnv> ca_;
};

fs::path* PostInstallTest::signing_ = nullptr;

TEST_F(PostInstallTest, SignedProgramStartsThroughWineInItsFolder) {
    PlaceProgram(*signing_ / "signed.exe", "tarnic", "tarnic.exe");
    EXPECT_TRUE(LaunchInstalledProgram(U(install_), u"tarnic", u"tarnic.exe"));
    EXPECT_EQ(WineLog(), (install_ / "tarnic").string() + "\n" +
                             (install_ / "tarnic" / "tarnic.exe").string() + "\n");
}

TEST_F(PostInstallTest, FolderWithSpacesAndShellCharactersIsPassedAsOneArgument) {
    install_ = root_ / "My Games; $(touch pwned)" / "Steam";
    PlaceProgram(*signing_ / "signed.exe", "Steam", "SteamSetup.exe");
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
        {"unsigned", *signing_ / "unsigned.exe", ""},
        {"signed by an untrusted CA", *signing_ / "signed.exe",
         "/etc/ssl/certs/ca-certificates.crt"},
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
    PlaceProgram(*signing_ / "signed.exe", "tarnic", "tarnic.exe");
    // The machine may well have wine: the PATH here holds only a folder without one.
    fs::create_directories(root_ / "no-wine");
    ScopedEnv path("PATH", (root_ / "no-wine").string());
    EXPECT_FALSE(LaunchInstalledProgram(U(install_), u"tarnic", u"tarnic.exe"));
}

TEST_F(PostInstallTest, ProgramStartsAgainOnEverySecondPress) {
    PlaceProgram(*signing_ / "signed.exe", "tarnic", "tarnic.exe");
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

// Each fixed path with its terminator within PATH_MAX; the launcher's is the longer one.
TEST_F(PostInstallTest, InstallPathsFitUpToTheLauncherAtPathMax) {
    struct Case {
        size_t length;
        bool fits;
    };
    const size_t launcher = std::string("/Steam/SteamSetup.exe").size();
    for (const Case c : {Case{PATH_MAX - 1 - launcher, true}, Case{PATH_MAX - launcher, false},
                         Case{100, true}, Case{PATH_MAX + 10, false}}) {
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
    void SetUp() override {
        PostInstallTest::SetUp();
        fs::create_directories(root_ / "home" / "Desktop");
        home_.emplace("HOME", (root_ / "home").string());
        config_.emplace("XDG_CONFIG_HOME", std::nullopt);
    }
    void TearDown() override {
        home_.reset();
        config_.reset();
        PostInstallTest::TearDown();
    }
    fs::path Shortcut() const { return root_ / "home" / "Desktop" / "Tarnic加速器.desktop"; }

    // Opens the shortcut as a desktop would: GLib's own reader and launcher. Empty when GLib
    // cannot load it.
    std::string OpenThroughGlib() {
        GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(Shortcut().c_str());
        if (info == nullptr) return "<not loadable>";
        GError* error = nullptr;
        const bool launched = g_app_info_launch(G_APP_INFO(info), nullptr, nullptr, &error);
        g_object_unref(info);
        if (!launched) {
            const std::string message = error != nullptr ? error->message : "";
            g_clear_error(&error);
            return "<launch failed: " + message + ">";
        }
        return WineLog();
    }

    std::optional<ScopedEnv> home_, config_;
};

TEST_F(AcceleratorShortcutTest, OpensTheAcceleratorThroughWineLikeItsButton) {
    PlaceProgram(*signing_ / "signed.exe", "tarnic", "tarnic.exe");
    ASSERT_TRUE(CreateAcceleratorShortcut(U(install_), u"Tarnic加速器"));
    const std::string entry = Read(Shortcut());
    EXPECT_NE(entry.find("\nName=Tarnic加速器\n"), std::string::npos) << entry;
    // What the accelerator button starts, in the same folder, with the shortcut's argument.
    EXPECT_EQ(OpenThroughGlib(), Started("tarnic", "tarnic.exe", "-e=7\n"));
    fs::remove(root_ / "wine.log");
    ASSERT_TRUE(LaunchInstalledProgram(U(install_), u"tarnic", u"tarnic.exe"));
    EXPECT_EQ(WineLog(), Started("tarnic", "tarnic.exe"));
}

TEST_F(AcceleratorShortcutTest, FolderWithSpacesQuotesAndPercentOpensAsItIs) {
    install_ = root_ / "My \"Games\" 100% $HOME `id`" / "Steam";
    PlaceProgram(*signing_ / "signed.exe", "tarnic", "tarnic.exe");
    ASSERT_TRUE(CreateAcceleratorShortcut(U(install_), u"Tarnic加速器"));
    EXPECT_EQ(OpenThroughGlib(), Started("tarnic", "tarnic.exe", "-e=7\n"));
}

TEST_F(AcceleratorShortcutTest, NoShortcutForWhatTheButtonWouldNotStart) {
    Write(root_ / "script.exe", "#!/bin/sh\necho hi\n");
    for (const fs::path& source : {fs::path(), *signing_ / "unsigned.exe", root_ / "script.exe"}) {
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
    fs::copy_file(*signing_ / "signed.exe", earlier / "tarnic" / "tarnic.exe");
    Write(root_ / "script.exe", "#!/bin/sh\necho hi\n");
    struct Case {
        const char* label;
        fs::path source;  // what this install placed as the accelerator; empty: nothing
        bool written;
    };
    const Case cases[] = {
        {"missing", {}, false},
        {"unsigned", *signing_ / "unsigned.exe", false},
        {"not a program", root_ / "script.exe", false},
        {"signed", *signing_ / "signed.exe", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(CreateAcceleratorShortcut(U(earlier), u"Tarnic加速器"));
        ASSERT_NE(Read(Shortcut()).find((earlier / "tarnic" / "tarnic.exe").string()),
                  std::string::npos);
        fs::remove_all(install_);
        if (!c.source.empty()) PlaceProgram(c.source, "tarnic", "tarnic.exe");
        EXPECT_EQ(CreateAcceleratorShortcut(U(install_), u"Tarnic加速器"), c.written);
        if (!c.written) {
            EXPECT_FALSE(fs::exists(fs::symlink_status(Shortcut())));
            continue;
        }
        const std::string entry = Read(Shortcut());
        EXPECT_NE(entry.find((install_ / "tarnic" / "tarnic.exe").string()), std::string::npos)
            << entry;
        EXPECT_EQ(entry.find(earlier.string()), std::string::npos) << entry;
    }
}

// A desktop opens its shortcuts from a folder of its own: a target that is not the program's
// full path would start something else there, or nothing. The accelerator is there, signed,
// and the button would start it from the working folder; the shortcut is still not written.
TEST_F(AcceleratorShortcutTest, NoShortcutWhoseTargetIsNotTheFullPath) {
    PlaceProgram(*signing_ / "signed.exe", "tarnic", "tarnic.exe");
    char before[4096];
    ASSERT_NE(::getcwd(before, sizeof before), nullptr);
    ASSERT_EQ(::chdir(install_.parent_path().c_str()), 0);
    const bool written = CreateAcceleratorShortcut(u"Steam", u"Tarnic加速器");
    ASSERT_EQ(::chdir(before), 0);
    EXPECT_FALSE(written);
    EXPECT_FALSE(fs::exists(Shortcut()));
    ASSERT_TRUE(CreateAcceleratorShortcut(U(install_), u"Tarnic加速器"));
    EXPECT_TRUE(fs::exists(Shortcut()));
}

TEST_F(AcceleratorShortcutTest, WithoutWineTheDesktopOffersNothingToOpen) {
    PlaceProgram(*signing_ / "signed.exe", "tarnic", "tarnic.exe");
    ASSERT_TRUE(CreateAcceleratorShortcut(U(install_), u"Tarnic加速器"));
    fs::create_directories(root_ / "no-wine");
    ScopedEnv path("PATH", (root_ / "no-wine").string());
    EXPECT_EQ(OpenThroughGlib(), "<not loadable>");
}

}  // namespace
