#include "ui/post_install.h"

#include "platform/file_tree.h"
#include "platform/folder_tree.h"
#include "platform/process.h"
#include "platform/program_signature.h"
#include "platform/text.h"
#include "support/shortcut.h"

std::u16string JoinPath(const std::u16string& folder, const std::u16string& name) {
    return folder + platform::PathSeparator() + name;
}

bool CreateAcceleratorShortcut(const std::u16string& installDir,
                               const std::u16string& shortcutName) {
    const std::u16string target =
        JoinPath(JoinPath(installDir, kAcceleratorFolderName), kAcceleratorExeName);
    return CreateDesktopShortcut(target, shortcutName, u"", kAcceleratorArguments, u"");
}

bool LaunchInstalledProgram(const std::u16string& installDir, const std::u16string& subfolder,
                            const std::u16string& program) {
    const std::u16string folder = JoinPath(installDir, subfolder);
    const std::u16string path = JoinPath(folder, program);
    if (!platform::PathExists(platform::Utf16ToUtf8(path))) return false;
    if (!platform::VerifyProgramSignature(path)) return false;
    return platform::StartWindowsProgram(platform::Utf16ToUtf8(path),
                                         platform::Utf16ToUtf8(folder));
}

void RemovePartialInstall(const std::u16string& installDir) {
    const std::u16string game = JoinPath(installDir, kGameFolderName);
    const std::u16string accelerator = JoinPath(installDir, kAcceleratorFolderName);
    if (platform::PathExists(platform::Utf16ToUtf8(game))) DeleteFolderTree(game);
    if (platform::PathExists(platform::Utf16ToUtf8(accelerator))) DeleteFolderTree(accelerator);
    const std::string base = platform::Utf16ToUtf8(installDir);
    if (platform::PathExists(base)) platform::RemoveEmptyFolder(base);
}

void DeleteFolderTree(const std::u16string& folder) {
    platform::DeleteFolderTree(platform::Utf16ToUtf8(folder));
}
