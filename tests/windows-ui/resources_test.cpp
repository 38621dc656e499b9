// The executable's resources as windres compiled them: every UI resource under its type and
// name in Simplified Chinese, the icon groups, and kelvane.exe's version block, manifest and
// subsystem.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>

#include "app/res/embedded_resources.h"
#include "app/res/ui_resources.h"
// Last: the macros of the Windows headers must not reach the toolkit's own.
#include "toolkit/base/win/windows_headers.h"

namespace {

// Two executables are checked: the running test itself, through GetModuleHandleW(nullptr), and the
// program file at KELVANE_INSTALLER_EXE. The Resources tests look into the running module both
// with Win32 calls and with CResourceProvider, so each UI resource must be reachable by either
// road. The Program tests read the other file without starting it: through the version API, mapped
// as data, and as raw bytes. Wide feeds the W functions by widening char by char, which is right
// only for ASCII text.
std::wstring Wide(const char* text) {
    return std::wstring(text, text + std::strlen(text));
}

TEST(Resources, EveryUiResourceIsThereUnderItsTypeAndNameInChinese) {
    HMODULE self = GetModuleHandleW(nullptr);
    const WORD chinese = MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED);
    ASSERT_EQ(chinese, 0x0804);
    const toolkit::CResourceProvider provider(kelvane::EmbeddedResources());
    for (const auto& r : kelvane::kUiResources) {
        if (std::string(r.type) == "ICON") continue;  // below
        EXPECT_TRUE(FindResourceExW(self, Wide(r.type).c_str(), Wide(r.name).c_str(), chinese))
            << r.reference;
        auto bytes = provider.Find(r.reference);
        // ASSERT, not EXPECT: the next line dereferences the result.
        ASSERT_TRUE(bytes) << r.reference;
        EXPECT_FALSE(bytes->empty()) << r.reference;
    }
    // Pictures are PNG; the XML resources are what the layouts are read from.
    EXPECT_EQ(provider.Find("IMG:dlg_bkg1")->substr(1, 3), "PNG");
    EXPECT_NE(provider.Find("LAYOUT:XML_MAINWND")->find("mainWindow"), std::string_view::npos);
}

TEST(Resources, IconGroupsHoldTheNineSizesIn32Bits) {
    HMODULE self = GetModuleHandleW(nullptr);
    const std::set<int> expected{16, 24, 32, 48, 64, 72, 96, 128, 256};
    // One group is named by a string, the other by the integer 114 packed into a pointer; the
    // casts give both the one type the list needs.
    for (const wchar_t* group : {static_cast<const wchar_t*>(L"ICON_LOGO"),
                                 static_cast<const wchar_t*>(MAKEINTRESOURCEW(114))}) {
        HRSRC found = FindResourceExW(self, RT_GROUP_ICON, group,
                                      MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED));
        ASSERT_TRUE(found);
        const auto* bytes = static_cast<const BYTE*>(LockResource(LoadResource(self, found)));
        ASSERT_TRUE(bytes);
        WORD count;
        // The group directory opens with three WORDs, the count being the third, hence offset 4.
        // The 14-byte entries follow at offset 6, so entry 2 starts at 6 + 2 * 14 = 34. memcpy
        // avoids unaligned reads.
        std::memcpy(&count, bytes + 4, 2);
        std::set<int> sizes;
        for (WORD i = 0; i < count; ++i) {
            const BYTE* entry = bytes + 6 + i * 14;
            WORD bits;
            std::memcpy(&bits, entry + 6, 2);
            EXPECT_EQ(bits, 32);
            // The width is a single byte, which cannot hold 256, so the format stores that size as
            // 0.
            sizes.insert(entry[0] ? entry[0] : 256);
        }
        EXPECT_EQ(sizes, expected);
    }
    // The window's icons come out of the same group.
    const toolkit::CResourceProvider provider(kelvane::EmbeddedResources());
    EXPECT_EQ(provider.FindVariants("ICON:ICON_LOGO").size(), 9u);
    EXPECT_EQ(provider.FindVariants("ICON:114").size(), 9u);
    // Loaded without LR_SHARED, so the handle belongs to the test and has to be destroyed.
    HICON icon = static_cast<HICON>(LoadImageW(self, L"ICON_LOGO", IMAGE_ICON, 32, 32, 0));
    EXPECT_TRUE(icon);
    if (icon) DestroyIcon(icon);
}

std::wstring VersionString(const std::vector<BYTE>& block, const wchar_t* name) {
    // The key is the language and code page in hex, 0804 and 04b0, the pair the Translation entry
    // must hold.
    std::wstring path = std::wstring(L"\\StringFileInfo\\080404b0\\") + name;
    wchar_t* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), path.c_str(), reinterpret_cast<void**>(&value), &length))
        return L"<none>";
    // For strings the length counts characters with the terminating null: "Kelvane" comes back as
    // 8 and 7 are kept. A length of 0 skips the look at value[length - 1] and gives an empty
    // string.
    return std::wstring(value, length && !value[length - 1] ? length - 1 : length);
}

TEST(Program, VersionBlockIsTheProgramsOwn) {
    const std::wstring exe = Wide(KELVANE_INSTALLER_EXE);
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeW(exe.c_str(), &handle);
    ASSERT_GT(size, 0u);
    std::vector<BYTE> block(size);
    ASSERT_TRUE(GetFileVersionInfoW(exe.c_str(), 0, size, block.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // The pointer returned points into block, which must therefore outlive it.
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    // Each DWORD packs two 16-bit parts: 0x00010000 is 1.0 and 0x00000004 is 0.4, together the 1,
    // 0, 0, 4 of the strings below.
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00000004u);
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0x00000004u);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
    WORD* translation = nullptr;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                               reinterpret_cast<void**>(&translation), &length));
    // Here the length is in bytes: one pair of WORDs, so a single translation.
    ASSERT_EQ(length, 4u);
    EXPECT_EQ(translation[0], 0x0804);
    EXPECT_EQ(translation[1], 0x04B0);
    EXPECT_EQ(VersionString(block, L"FileDescription"), L"Kelvane");
    EXPECT_EQ(VersionString(block, L"ProductName"), L"Kelvane");
    EXPECT_EQ(VersionString(block, L"InternalName"), L"Kelvane");
    EXPECT_EQ(VersionString(block, L"OriginalFilename"), L"Kelvane.exe");
    EXPECT_EQ(VersionString(block, L"FileVersion"), L"1, 0, 0, 4");
    EXPECT_EQ(VersionString(block, L"ProductVersion"), L"1, 0, 0, 4");
}

TEST(Program, ManifestAsksForAdministratorCommonControlsAndPerMonitorDpi) {
    HMODULE exe =
        LoadLibraryExW(Wide(KELVANE_INSTALLER_EXE).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_TRUE(exe);
    HRSRC found = FindResourceW(exe, MAKEINTRESOURCEW(1), RT_MANIFEST);
    ASSERT_TRUE(found);
    // Copied with its explicit size, as a resource need not end in a null, and before FreeLibrary
    // unmaps it.
    std::string manifest(static_cast<const char*>(LockResource(LoadResource(exe, found))),
                         SizeofResource(exe, found));
    FreeLibrary(exe);
    EXPECT_NE(manifest.find("level=\"requireAdministrator\" uiAccess=\"false\""),
              std::string::npos);
    EXPECT_NE(manifest.find("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""),
              std::string::npos);
    EXPECT_NE(manifest.find(">PerMonitorV2, PerMonitor<"), std::string::npos);
    EXPECT_NE(manifest.find(">true/pm<"), std::string::npos);
}

TEST(Program, IsA32BitGuiProgram) {
    std::ifstream in(KELVANE_INSTALLER_EXE, std::ios::binary);
    std::string image((std::istreambuf_iterator<char>(in)), {});
    ASSERT_GT(image.size(), 0x200u);
    LONG peAt;
    // The DOS header keeps the file offset of the PE signature at 0x3C; the size check above
    // covers this read.
    std::memcpy(&peAt, image.data() + 0x3C, 4);
    // The explicit 4 keeps the two nulls, at which a plain literal would end.
    ASSERT_EQ(image.substr(peAt, 4), std::string("PE\0\0", 4));
    WORD machine, subsystem;
    std::memcpy(&machine, image.data() + peAt + 4, 2);
    // The optional header follows the 4-byte signature and the 20-byte file header, hence 24; the
    // subsystem lies 68 bytes into it.
    std::memcpy(&subsystem, image.data() + peAt + 24 + 68, 2);
    EXPECT_EQ(machine, IMAGE_FILE_MACHINE_I386);
    EXPECT_EQ(subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
    // On 64-bit Windows it may use all 4 GiB of its address space, not only 2.
    WORD characteristics;
    std::memcpy(&characteristics, image.data() + peAt + 4 + 18, 2);
    EXPECT_TRUE(characteristics & IMAGE_FILE_LARGE_ADDRESS_AWARE);
}

}  // namespace
