// An access rule that denies everyone the making of files and folders in it: the one way to
// take writing away from a folder on Windows (its read-only attribute does not stop new files).
// Wine keeps no such rules for files; there the folder's Linux side is locked as the Linux
// tests lock theirs (its mode, and for root its immutable flag), through the build machine's
// shell, and Wine's file calls then meet the refusal as Windows programs meet a denying rule.
// clang-format off
#include "tests/platform/unwritable_folder.h"

#include <windows.h>
#include <aclapi.h>
// clang-format on

#include <stdexcept>
#include <string>

#include "tests/platform/shell_command.h"

namespace platform_test {
namespace {

// What the constructor changed, for the destructor to give back.
struct Restore {
    PSECURITY_DESCRIPTOR rules = nullptr;  // the folder's access rules as they were
    bool linuxLocked = false;
};

bool UnderWine() {
    return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

// The Linux side's lock under Wine, or its release; false when the shell could not be asked.
bool LockLinuxSide(const std::filesystem::path& path, bool on) {
    try {
        const std::string folder = "'" + ShellName(path.string()) + "'";
        return RunShellCommand(on ? "chmod 0555 " + folder + " && { [ \"$(id -u)\" != 0 ] || " +
                                        "chattr +i " + folder + "; }"
                                  : "{ chattr -i " + folder + " 2>/dev/null; chmod 0755 " + folder +
                                        "; }");
    } catch (const std::runtime_error&) {
        return false;
    }
}

// Adds the denying rule in front of the folder's own; saved receives the descriptor that holds
// the rules as they were.
bool DenyNewEntries(const std::wstring& path, PSECURITY_DESCRIPTOR& saved) {
    PACL dacl = nullptr;
    if (::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                nullptr, &dacl, nullptr, &saved) != ERROR_SUCCESS) {
        return false;
    }
    SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
    PSID everyone = nullptr;
    if (!::AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0,
                                    &everyone)) {
        return false;
    }
    EXPLICIT_ACCESSW deny{};
    deny.grfAccessPermissions = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_WRITE_DATA;
    deny.grfAccessMode = DENY_ACCESS;
    deny.grfInheritance = NO_INHERITANCE;
    deny.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    deny.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
    deny.Trustee.ptstrName = static_cast<LPWSTR>(everyone);
    PACL rules = nullptr;
    bool ok = ::SetEntriesInAclW(1, &deny, dacl, &rules) == ERROR_SUCCESS;
    if (ok) {
        std::wstring name = path;
        ok = ::SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                     nullptr, nullptr, rules, nullptr) == ERROR_SUCCESS;
        ::LocalFree(rules);
    }
    ::FreeSid(everyone);
    return ok;
}

}  // namespace

UnwritableFolder::UnwritableFolder(const std::filesystem::path& path) : path_(path) {
    std::filesystem::create_directories(path_);
    auto* restore = new Restore;
    restore_ = restore;
    undo_ = DenyNewEntries(path_.wstring(), restore->rules);
    if (CanCreateFile() && UnderWine()) restore->linuxLocked = LockLinuxSide(path_, true);
    ready_ = !CanCreateFile();
}

UnwritableFolder::~UnwritableFolder() {
    auto* restore = static_cast<Restore*>(restore_);
    if (restore->linuxLocked) LockLinuxSide(path_, false);
    const PSECURITY_DESCRIPTOR saved = restore->rules;
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    if (undo_ && saved != nullptr &&
        ::GetSecurityDescriptorDacl(saved, &present, &dacl, &defaulted) && present) {
        std::wstring path = path_.wstring();
        ::SetNamedSecurityInfoW(path.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                nullptr, dacl, nullptr);
    }
    if (saved != nullptr) ::LocalFree(saved);
    delete restore;
}

bool UnwritableFolder::CanCreateFile() const {
    const std::wstring probe = (path_ / "probe").wstring();
    const HANDLE h = ::CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    ::CloseHandle(h);
    return true;
}

std::optional<std::filesystem::path> FolderOfAReadOnlyFileSystem() {
    return std::nullopt;  // no file system that refuses every new file sits at a fixed place
}

}  // namespace platform_test
