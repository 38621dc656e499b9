/*
 * Reads the fields of a .lnk file through COM: it creates a shell link object, loads the file
 * through that object's IPersistFile interface and copies the fields out. A failure to create,
 * query or load skips the rest and returns with loaded still false. Both interfaces are released
 * before COM is closed.
 */
#include "tests/support/win/shell_link_fields.h"

// clang-format off
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>
// clang-format on

namespace support_test {

LinkFields LoadLink(const std::filesystem::path& file) {
    LinkFields fields;
    const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    IShellLinkW* link = nullptr;
    if (SUCCEEDED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_IShellLinkW, reinterpret_cast<void**>(&link)))) {
        IPersistFile* persist = nullptr;
        if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist)))) {
            if (SUCCEEDED(persist->Load(file.wstring().c_str(), STGM_READ))) {
                fields.loaded = true;
                wchar_t buffer[1024] = {};
                link->GetPath(buffer, 1024, nullptr, SLGP_RAWPATH);
                fields.path = buffer;
                LPITEMIDLIST items = nullptr;
                if (SUCCEEDED(link->GetIDList(&items)) && items != nullptr) {
                    // Emptied before the next call, so one that fails without writing yields an
                    // empty field and not the previous text.
                    buffer[0] = 0;
                    if (::SHGetPathFromIDListW(items, buffer)) fields.itemPath = buffer;
                    ::CoTaskMemFree(items);
                }
                buffer[0] = 0;
                link->GetArguments(buffer, 1024);
                fields.arguments = buffer;
                buffer[0] = 0;
                link->GetWorkingDirectory(buffer, 1024);
                fields.folder = buffer;
                buffer[0] = 0;
                link->GetDescription(buffer, 1024);
                fields.description = buffer;
                link->GetShowCmd(&fields.show);
            }
            persist->Release();
        }
        link->Release();
    }
    // Only a successful start is balanced, S_FALSE included. On a thread already set to another
    // COM model the start fails and must not be undone.
    if (SUCCEEDED(com)) ::CoUninitialize();
    return fields;
}

}  // namespace support_test
