// MIR M's install step after a real download: the prerequisite installer is started only when
// its signature checks out, and the launcher's registry values land in the per-user store.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

#include "download/download_handler.h"
#include "download/download_test_seam.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "platform/text.h"
#include "tests/download/download_fixture.h"
#include "tests/download/install_fixture.h"

using download_test::DownloadWorld;
using download_test::ReportRecorder;

namespace {

constexpr int32_t kMirM = 28942;
const char kSetup[] = "MirMG/Client/Engine/Extras/Redist/en-us/UE4PrereqSetup_x64.exe";

std::mutex g_launchMutex;
std::vector<std::pair<platform::ProcessLaunchInfo, uint16_t>> g_launches;

bool RecordLaunch(const platform::ProcessLaunchInfo& info, uint16_t showCommand) {
    std::lock_guard<std::mutex> lock(g_launchMutex);
    g_launches.emplace_back(info, showCommand);
    return true;
}

std::vector<std::string> LaunchedCommandLines() {
    std::lock_guard<std::mutex> lock(g_launchMutex);
    std::vector<std::string> lines;
    for (const auto& [info, show] : g_launches) {
        EXPECT_TRUE(info.wait);
        EXPECT_EQ(info.workingDir, "");
        EXPECT_EQ(show, platform::SW_HIDE);
        lines.push_back(info.commandLine);
    }
    return lines;
}

void Run(const std::vector<std::string>& args) {
    ASSERT_EQ(kelvane_test::RunProgram(args), 0) << args[1] << " " << args[2];
}

// A throwaway code-signing CA, and one small Windows program signed under it and one not.
struct Programs {
    std::string folder = kelvane_test::MakeTempDir("kelvane-mirm-programs");
    std::string signedProgram = folder + "/signed.exe";
    std::string unsignedProgram = folder + "/unsigned.exe";
    Programs() {
        const std::string tool = std::string(KELVANE_SOURCE_DIR) + "/tools/demo/signed_pe.py";
        Run({"python3", tool, "ca", folder + "/ca"});
        Run({"python3", tool, "program", signedProgram, "prereq", "--sign", folder + "/ca"});
        Run({"python3", tool, "program", unsignedProgram, "prereq"});
    }
    ~Programs() {
        std::error_code ec;
        std::filesystem::remove_all(download_test::PathOf(folder), ec);
    }
};

class MirMInstallTest : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        download_test_seam::SetProcessRunner(&RecordLaunch);
        std::lock_guard<std::mutex> lock(g_launchMutex);
        g_launches.clear();
    }
    void TearDown() override { download_test_seam::SetProcessRunner(nullptr); }
    Programs programs;
    // In this order: where a system keeps its trusted roots in the user's registry, the
    // private one holds them.
    download_test::PrivateUserRegistry registry;
    download_test::TrustedSigningRoot trust{programs.folder + "/ca/ca.pem"};
};

std::u16string RegistryText(const char16_t* key, const char16_t* name) {
    const auto value = platform::ReadRegistryValue(platform::HKEY_CURRENT_USER, key, name);
    if (!value || value->type != platform::REG_SZ) return u"(missing)";
    return value->text;
}

TEST_P(MirMInstallTest, RunsThePrerequisiteOnlyWhenSignedAndWritesTheRegistry) {
    const bool signedSetup = GetParam();
    DownloadWorld world;
    const std::string setupBytes = download_test::ReadWholeFile(
        signedSetup ? programs.signedProgram : programs.unsignedProgram);
    world.Server().Publish("28942", "3.0", {{kSetup, setupBytes}, {"MirMG/client/game.pak", "P"}});
    world.Server().Publish("332904049", "1.1", {{"MirMG/launcher/MirMGLauncher.exe", "L"}});
    const std::string folder = world.NewInstallFolder();  // holds a blank
    ASSERT_NE(folder.find(' '), std::string::npos);

    ReportRecorder& recorder = world.NewRecorder();
    ASSERT_TRUE(world.Start(kMirM, folder, recorder));
    ASSERT_EQ(recorder.WaitForEnd(), Finished);
    EXPECT_EQ(download_test::ReadWholeFile(folder + "/MirMG/launcher/MirMGLauncher.exe"), "L");

    // The system's dism (which one is the Windows tests' business) with exactly these arguments.
    const std::vector<std::string> launched = LaunchedCommandLines();
    ASSERT_EQ(launched.size(), signedSetup ? 2u : 1u);
    std::vector<std::string> dism = platform::SplitCommandLine(launched[0]);
    ASSERT_FALSE(dism.empty());
    const std::string program = dism[0];
    EXPECT_EQ(program.substr(program.find_last_of(platform::PathSeparators()) + 1), "dism.exe");
    dism.erase(dism.begin());
    EXPECT_EQ(dism, (std::vector<std::string>{"/norestart", "/online", "/enable-feature",
                                              "/featurename:netfx3"}));
    // Paths that programs and the registry read are joined with the system's separator ("\\"
    // on Windows, where a program may split at it alone).
    const char separator = platform::PathSeparators()[0];
    const auto native = [separator](std::string path) {
        for (char& c : path) c = c == '/' ? separator : c;
        return path;
    };
    const std::string setup = native(folder + "/" + kSetup);
    const std::string setupLine = "\"" + setup + "\" /q /norestart";
    if (signedSetup) {
        EXPECT_EQ(launched[1], setupLine);
    }
    // Split the way the program would see it: the folder with blanks names exactly the setup.
    EXPECT_EQ(platform::SplitCommandLine(setupLine),
              (std::vector<std::string>{setup, "/q", "/norestart"}));

    EXPECT_EQ(RegistryText(u"Software\\WEMADE\\MirMG", u"PATH"),
              platform::Utf8ToUtf16(native(folder + "/MirMG/client")));
    EXPECT_EQ(RegistryText(u"Software\\WEMADE\\MirMG", u"DX12"), u"False");
    EXPECT_EQ(RegistryText(u"Software\\WEMADE\\MirMGLauncher", u"FILE"), u"MirMGLauncher.exe");
    EXPECT_EQ(RegistryText(u"Software\\WEMADE\\MirMGLauncher", u"PATH"),
              platform::Utf8ToUtf16(native(folder + "/MirMG/launcher")));
    const auto lang = platform::ReadRegistryValue(platform::HKEY_CURRENT_USER,
                                                  u"Software\\WEMADE\\MirMGLauncher", u"LANG");
    ASSERT_TRUE(lang);
    EXPECT_EQ(lang->type, platform::REG_DWORD);
    EXPECT_EQ(lang->number, 0u);

    // An update over the complete folder fetches nothing but runs the install step again.
    ASSERT_TRUE(world.WaitUntilIdle(kMirM));
    ReportRecorder& update = world.NewRecorder();
    const std::u16string wide = platform::Utf8ToUtf16(folder);
    ASSERT_TRUE(world.Manager().StartUpdate(kMirM, wide.c_str(), &ReportRecorder::OnProgress,
                                            nullptr, &update));
    ASSERT_EQ(update.WaitForEnd(), NothingToDownload);
    std::vector<std::string> twice = launched;
    twice.insert(twice.end(), launched.begin(), launched.end());
    EXPECT_EQ(LaunchedCommandLines(), twice);
}

INSTANTIATE_TEST_SUITE_P(Setup, MirMInstallTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Signed" : "Unsigned"; });

}  // namespace
