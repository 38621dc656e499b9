#include "ui/post_install.h"

#include "download/install_record.h"
#include "platform/file_io.h"
#include "platform/file_system.h"
#include "platform/path_limits.h"
#include "platform/process.h"
#include "platform/program_search.h"
#include "platform/program_signature.h"
#include "platform/system.h"
#include "platform/text.h"
#include "support/shortcut.h"

std::u16string JoinPath(const std::u16string& folder, const std::u16string& name) {
    return folder + static_cast<char16_t>(platform::PathSeparators()[0]) + name;
}

bool InstallPathsFit(const std::u16string& installDir) {
    for (const std::u16string& path :
         {JoinPath(JoinPath(installDir, kGameFolderName), kGameLauncherName),
          JoinPath(JoinPath(installDir, kAcceleratorFolderName), kAcceleratorExeName)}) {
        if (!platform::PathFitsSystemLimits(platform::Utf16ToUtf8(path))) return false;
    }
    return true;
}

namespace {

// The start button and the shortcut agree on this: a program the download brought starts only
// when it is there and its signature verifies.
bool MayStart(const std::u16string& program) {
    return platform::PathExists(platform::Utf16ToUtf8(program)) &&
           platform::VerifyProgramSignature(program);
}

}  // namespace

bool CreateAcceleratorShortcut(const std::u16string& installDir,
                               const std::u16string& shortcutName) {
    const std::u16string target =
        JoinPath(JoinPath(installDir, kAcceleratorFolderName), kAcceleratorExeName);
    // The shortcut an earlier install left goes first, whatever comes next: it may start a
    // program that this install's check refuses.
    RemoveDesktopShortcut(shortcutName);
    // A desktop opening the shortcut checks no signature, so the check is made before the
    // shortcut exists: it never starts what the accelerator button would refuse.
    if (!MayStart(target)) return false;
    return CreateDesktopShortcut(target, shortcutName, u"", kAcceleratorArguments, u"");
}

bool LaunchInstalledProgram(const std::u16string& installDir, const std::u16string& subfolder,
                            const std::u16string& program) {
    const std::u16string folder = JoinPath(installDir, subfolder);
    const std::u16string path = JoinPath(folder, program);
    if (!MayStart(path)) return false;
    const std::string path8 = platform::Utf16ToUtf8(path);
    const std::string folder8 = platform::Utf16ToUtf8(folder);
    const std::string runner = platform::WindowsProgramRunner();
    if (runner.empty()) return platform::StartDetachedProcess(path8, {}, folder8);
    const std::string found = platform::FindProgramOnPath(runner);
    if (found.empty()) return false;
    return platform::StartDetachedProcess(found, {path8}, folder8);
}

void RemovePartialInstall(const std::u16string& installDir) {
    // Only the record knows what is this install's: the subfolders' names are the game's, but
    // the folder chosen may have held them (a Steam of the user's own) before.
    CInstallRecord::ForFolder(installDir)->RemoveRecorded();
}

void DeleteFolderTree(const std::u16string& folder) {
    platform::DeleteFolderTree(platform::Utf16ToUtf8(folder));
}
