// An access rule that denies everyone the making of files and folders in it: the one way to
// take writing away from a folder on Windows (its read-only attribute does not stop new files).
// A system that keeps no such rules for files (Wine) leaves the folder writable, and the folder
// says so through Ready().
// clang-format off
#include "tests/platform/unwritable_folder.h"

#include <windows.h>
#include <aclapi.h>
// clang-format on

#include <string>

namespace platform_test {
namespace {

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
    PSECURITY_DESCRIPTOR saved = nullptr;
    undo_ = DenyNewEntries(path_.wstring(), saved);
    restore_ = saved;
    ready_ = !CanCreateFile();
}

UnwritableFolder::~UnwritableFolder() {
    const auto saved = static_cast<PSECURITY_DESCRIPTOR>(restore_);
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
