// MIR M's install step on the Windows it runs in, without stand-ins of our own code: which dism it
// starts, and the registry values it leaves, read back through the system's registry calls. In a
// 64-bit prefix this 32-bit test runs through WoW64, as the installer does on 64-bit Windows.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <memory>
#include <string>

#include "download/download_handler.h"
#include "platform/text.h"
#include "tests/download/install_fixture.h"
#include "tests/download/temp_folder.h"
#include "tests/support_server/test_server.h"
#include "tests/windows/wide_path.h"

namespace fs = std::filesystem;

namespace {

std::wstring Wide(const std::string& utf8) {
    const std::u16string text = platform::Utf8ToUtf16(utf8);
    return std::wstring(text.begin(), text.end());
}

std::wstring SystemFolder(UINT(WINAPI* get)(LPWSTR, UINT)) {
    wchar_t buffer[MAX_PATH] = {};
    const UINT n = get(buffer, MAX_PATH);
    return n > 0 && n < MAX_PATH ? std::wstring(buffer, n) : std::wstring();
}

bool UnderWow64() {
    BOOL wow64 = FALSE;
    return ::IsWow64Process(::GetCurrentProcess(), &wow64) && wow64;
}

// Wine starts its own dism for the name even where a file of that name is in the system folder;
// this (Wine-only) setting makes it start the file, as Windows does. Taken away again at the end.
class NativeDismUnderWine {
  public:
    NativeDismUnderWine() {
        if (::RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Wine\\DllOverrides", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key_, nullptr) != ERROR_SUCCESS) {
            key_ = nullptr;
            return;
        }
        const wchar_t value[] = L"native";
        ::RegSetValueExW(key_, L"dism.exe", 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                         sizeof value);
    }
    ~NativeDismUnderWine() {
        if (key_ == nullptr) return;
        ::RegDeleteValueW(key_, L"dism.exe");
        ::RegCloseKey(key_);
    }

  private:
    HKEY key_ = nullptr;
};

// One stand-in dism.exe in a system folder for the object's lifetime; the system's own file is
// moved aside meanwhile and back afterwards.
class StandIn {
  public:
    StandIn(const std::wstring& folder, const std::string& program)
        : target_(folder + L"\\dism.exe"), saved_(folder + L"\\dism.exe.kelvane-test") {
        // A run that was killed before it put the system's file back left it aside.
        if (::GetFileAttributesW(saved_.c_str()) != INVALID_FILE_ATTRIBUTES)
            ::MoveFileExW(saved_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING);
        moved_ = ::MoveFileExW(target_.c_str(), saved_.c_str(), 0) != 0;
        placed_ = ::CopyFileW(Wide(program).c_str(), target_.c_str(), FALSE) != 0;
    }
    ~StandIn() {
        ::DeleteFileW(target_.c_str());
        if (moved_) ::MoveFileExW(saved_.c_str(), target_.c_str(), 0);
    }
    bool Placed() const { return placed_; }

  private:
    std::wstring target_;
    std::wstring saved_;
    bool moved_ = false;
    bool placed_ = false;
};

std::wstring RegistryText(const wchar_t* key, const wchar_t* name) {
    wchar_t buffer[1024] = {};
    DWORD size = sizeof buffer;
    DWORD type = 0;
    if (::RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_REG_SZ, &type, buffer, &size) !=
        ERROR_SUCCESS) {
        return L"(missing)";
    }
    return buffer;
}

TEST(Win32InstallStepTest, StartsTheSystemsOwnDismAndWritesFoldersWithBackslashes) {
    TempFolder scratch("kelvane-install-step");
    const std::string record = scratch.Path() + "\\dism-record.txt";
    kelvane_test::SetEnvironment("KELVANE_STANDIN_RECORD", record);
    NativeDismUnderWine native;
    // The 64-bit system folder, which a 32-bit program reaches only through "Sysnative", and the
    // 32-bit one that its "System32" leads to; without WoW64 there is only the one.
    const bool wow64 = UnderWow64();
    std::unique_ptr<StandIn> system, wow;
    if (wow64) {
        system =
            std::make_unique<StandIn>(SystemFolder(&::GetSystemWindowsDirectoryW) + L"\\Sysnative",
                                      KELVANE_DISM_STANDIN_SYSTEM32);
        wow = std::make_unique<StandIn>(SystemFolder(&::GetSystemWow64DirectoryW),
                                        KELVANE_DISM_STANDIN_SYSWOW64);
        ASSERT_TRUE(wow->Placed());
    } else {
        system = std::make_unique<StandIn>(SystemFolder(&::GetSystemDirectoryW),
                                           KELVANE_DISM_STANDIN_SYSTEM32);
    }
    ASSERT_TRUE(system->Placed());

    // The folder as kelvane-fetch may pass it on, with a "/" of its own in it.
    const std::string base = scratch.Path() + "\\games";
    const std::string folder = base + "/MIR M 游戏";
    {
        download_test::PrivateUserRegistry registry;
        const auto handler =
            CreateDownloadHandler(28942, platform::Utf8ToUtf16(folder), EDownloadType::Download);
        ASSERT_TRUE(handler);
        handler->Install();

        const std::wstring expected = Wide(base) + L"\\MIR M 游戏\\MirMG\\";
        EXPECT_EQ(RegistryText(L"Software\\WEMADE\\MirMG", L"PATH"), expected + L"client");
        EXPECT_EQ(RegistryText(L"Software\\WEMADE\\MirMGLauncher", L"PATH"),
                  expected + L"launcher");
        EXPECT_EQ(RegistryText(L"Software\\WEMADE\\MirMGLauncher", L"FILE"), L"MirMGLauncher.exe");
    }
    // Exactly one dism ran, the 64-bit system's own, with the arguments that enable the feature.
    EXPECT_EQ(win_test::ReadFile(fs::path(Wide(record))),
              "system32 /norestart /online /enable-feature /featurename:netfx3\n");
    kelvane_test::UnsetEnvironment("KELVANE_STANDIN_RECORD");
}

}  // namespace
