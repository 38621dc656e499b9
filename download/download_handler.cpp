/*
 * Chooses the rules for one game: which content ids belong to it, which folder each id goes to,
 * and what has to be run or registered on the machine afterwards. CreateDownloadHandler turns a
 * game id into a handler, and its callers then work through the base class, whose defaults cover a
 * game with one content id and no set-up of its own. The derived handlers replace the id list, the
 * folder lookup or the install step where their game differs. Two process-wide hooks, both empty
 * at the start, let tests watch the events and take over the launching of programs.
 */
#include "download/download_handler.h"

#include <algorithm>
#include <atomic>
#include <new>

#include "download/download_test_seam.h"
#include "platform/process.h"
#include "platform/program_signature.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "platform/text.h"
#include "support/settings.h"

namespace {

// Null means that programs are really launched. It is atomic because one thread may set it while
// another is installing.
std::atomic<download_test_seam::ProcessRunner> g_processRunner{nullptr};
std::atomic<download_test_seam::HandlerHookObserver> g_hookObserver{nullptr};

// The pointer is loaded once into a local, so a reset to null on another thread cannot fall
// between the test and the call.
void TellObserver(int32_t gameId, const char* hook) {
    if (const auto observer = g_hookObserver.load()) observer(gameId, hook);
}

// An empty result is the answer for an id that does not belong to the game, so callers have to
// tell it apart from a real folder.
std::u16string InstallDirIfListed(const std::vector<int32_t>& ids, int32_t contentId,
                                  const std::u16string& installDir) {
    return std::find(ids.begin(), ids.end(), contentId) != ids.end() ? installDir
                                                                     : std::u16string();
}

// The size passed on is in bytes, not characters: u"False" has 5 units, so (5 + 1) * 2 = 12 bytes
// are written.
void SetText(platform::HKEY key, const char16_t* name, const std::u16string& text) {
    // Stored with its terminating zero, as text values always are.
    platform::RegSetValueExW(key, name, 0, platform::REG_SZ,
                             reinterpret_cast<const uint8_t*>(text.c_str()),
                             static_cast<uint32_t>((text.size() + 1) * sizeof(char16_t)));
}

void SetNumber(platform::HKEY key, const char16_t* name, uint32_t number) {
    platform::RegSetValueExW(key, name, 0, platform::REG_DWORD,
                             reinterpret_cast<const uint8_t*>(&number), sizeof number);
}

// A folder below the install folder as Windows programs and the registry read it: joined with
// the system's own separator ("\\" on Windows, whose programs may split a path at it alone).
template <typename Text>
Text Below(Text folder, const char* relative) {
    // The relative part is widened one char at a time, so it must be plain ASCII; the folder may
    // hold any text, since only its "/" units are touched.
    const auto separator = static_cast<typename Text::value_type>(platform::PathSeparators()[0]);
    // The folder was taken by value, so the caller's string keeps its slashes. With "\\" as
    // separator, "D:/Games" and "MirMG/client" become "D:\\Games\\MirMG\\client".
    for (auto& c : folder) {
        if (c == '/') c = separator;
    }
    folder += separator;
    for (const char* c = relative; *c != '\0'; ++c)
        folder += *c == '/' ? separator : static_cast<typename Text::value_type>(*c);
    return folder;
}

void RunHiddenAndWait(const std::string& commandLine) {
    platform::ProcessLaunchInfo info;
    info.commandLine = commandLine;
    info.wait = true;
    // A runner set by a test replaces the launch entirely and gets the same launch info and show
    // mode as the real one would.
    if (const auto runner = g_processRunner.load()) {
        runner(info, platform::SW_HIDE);
        return;
    }
    platform::RunProcess(info, platform::SW_HIDE);
}

}  // namespace

namespace download_test_seam {

void SetProcessRunner(ProcessRunner runner) {
    g_processRunner.store(runner);
}

void SetHandlerHookObserver(HandlerHookObserver observer) {
    g_hookObserver.store(observer);
}

}  // namespace download_test_seam

DownloadHandler::DownloadHandler(int32_t gameId, const std::u16string& installDir,
                                 EDownloadType type)
    : gameId(gameId), installDir(installDir), downloadType(type) {}

DownloadHandler::~DownloadHandler() = default;

std::string DownloadHandler::GetBaseUrl() {
    return settings::ContentUrl();
}

std::vector<int32_t> DownloadHandler::GetContentIds() {
    return {gameId};
}

// The id is ignored here: whatever is asked for goes to the one install folder, unlike in the
// handlers that check a list.
std::u16string DownloadHandler::GetInstallDir(int32_t) {
    return installDir;
}

void DownloadHandler::OnBeforeDownload() {
    TellObserver(gameId, "OnBeforeDownload");
}
void DownloadHandler::Install() {}
void DownloadHandler::OnFailed() {
    TellObserver(gameId, "OnFailed");
}
void DownloadHandler::OnStopped() {
    TellObserver(gameId, "OnStopped");
}

SteamDownloadHandler::SteamDownloadHandler(const std::u16string& installDir, EDownloadType type)
    : DownloadHandler(kGameId, installDir, type) {}

std::vector<int32_t> SteamDownloadHandler::GetContentIds() {
    return {kGameId, 332904061};
}

// The list is wider than the one GetContentIds returns: 338667108 is given the folder too,
// although this handler does not name it for download.
std::u16string SteamDownloadHandler::GetInstallDir(int32_t contentId) {
    return InstallDirIfListed({kGameId, 332904061, 338667108}, contentId, installDir);
}

GooseGooseDuckDownloadHandler::GooseGooseDuckDownloadHandler(const std::u16string& installDir,
                                                             EDownloadType type)
    : DownloadHandler(kGameId, installDir, type) {}

std::u16string GooseGooseDuckDownloadHandler::GetInstallDir(int32_t contentId) {
    return InstallDirIfListed({kGameId}, contentId, installDir);
}

MIRMDownloadHandler::MIRMDownloadHandler(const std::u16string& installDir, EDownloadType type)
    : DownloadHandler(kGameId, installDir, type) {}

std::vector<int32_t> MIRMDownloadHandler::GetContentIds() {
    return {kGameId, 332904049};
}

std::u16string MIRMDownloadHandler::GetInstallDir(int32_t contentId) {
    return InstallDirIfListed({kGameId, 332904049, 338183711}, contentId, installDir);
}

std::string MIRMDownloadHandler::PrerequisiteInstallerPath(const std::u16string& installDir) {
    return Below(platform::Utf16ToUtf8(installDir),
                 "MirMG/Client/Engine/Extras/Redist/en-us/UE4PrereqSetup_x64.exe");
}

void MIRMDownloadHandler::Install() {
    // No step depends on an earlier one: the launcher needs its registry values even when a
    // prerequisite could not be installed.
    // On 64-bit Windows the 64-bit dism: the 32-bit one cannot service the running system.
    std::string dism = platform::SystemProgramPath("dism.exe");
    // A full path may contain blanks and needs quotes to stay one argument; a bare program name
    // has no separator and is left as it is.
    if (dism.find_first_of(platform::PathSeparators()) != std::string::npos)
        dism = '"' + dism + '"';
    RunHiddenAndWait(dism + " /norestart /online /enable-feature /featurename:netfx3");

    const std::string setup = PrerequisiteInstallerPath(installDir);
    // A quote cannot stand inside a quoted program name, so such a folder would make the command
    // line name some other program than the one whose signature was checked.
    if (setup.find('"') == std::string::npos &&
        platform::VerifyProgramSignature(platform::Utf8ToUtf16(setup))) {
        RunHiddenAndWait("\"" + setup + "\" /q /norestart");
    }

    platform::HKEY key = nullptr;
    if (platform::RegCreateKeyW(platform::HKEY_CURRENT_USER, u"Software\\WEMADE\\MirMG", &key) ==
        platform::ERROR_SUCCESS) {
        SetText(key, u"PATH", Below(installDir, "MirMG/client"));
        SetText(key, u"DX12", u"False");
        platform::RegCloseKey(key);
    }
    // Cleared so that the handle closed above cannot be mistaken for the second key.
    key = nullptr;
    if (platform::RegCreateKeyW(platform::HKEY_CURRENT_USER, u"Software\\WEMADE\\MirMGLauncher",
                                &key) == platform::ERROR_SUCCESS) {
        SetText(key, u"FILE", u"MirMGLauncher.exe");
        SetText(key, u"PATH", Below(installDir, "MirMG/launcher"));
        SetNumber(key, u"LANG", 0);
        platform::RegCloseKey(key);
    }
}

std::unique_ptr<DownloadHandler> CreateDownloadHandler(int32_t gameId,
                                                       const std::u16string& installDir,
                                                       EDownloadType type) {
    // Stays null when the nothrow allocation fails, and the caller then receives an empty pointer,
    // so the result has to be checked before use.
    DownloadHandler* handler = nullptr;
    switch (gameId) {
        case SteamDownloadHandler::kGameId:
            handler = new (std::nothrow) SteamDownloadHandler(installDir, type);
            break;
        case GooseGooseDuckDownloadHandler::kGameId:
            handler = new (std::nothrow) GooseGooseDuckDownloadHandler(installDir, type);
            break;
        case MIRMDownloadHandler::kGameId:
            handler = new (std::nothrow) MIRMDownloadHandler(installDir, type);
            break;
        default:
            // An id without a class of its own is not an error: the base handler downloads that id
            // alone and its Install does nothing.
            handler = new (std::nothrow) DownloadHandler(gameId, installDir, type);
            break;
    }
    return std::unique_ptr<DownloadHandler>(handler);
}
