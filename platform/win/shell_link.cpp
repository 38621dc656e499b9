#include "platform/shell_link.h"

// windows.h before the other system headers, which need its types.
// clang-format off
#include "platform/win/wide.h"

#include <objbase.h>
#include <objidl.h>
#include <shlguid.h>
#include <shobjidl.h>
// clang-format on

namespace platform {
namespace {

// Releases a COM interface when it goes out of scope.
template <typename T>
struct ComPtr {
    T* p = nullptr;
    ~ComPtr() {
        if (p != nullptr) p->Release();
    }
};

// The target's folder; a target without a backslash is its own working folder.
std::wstring FolderOf(const std::wstring& target) {
    const size_t slash = target.rfind(L'\\');
    return slash == std::wstring::npos ? target : target.substr(0, slash);
}

bool HoldsTarget(IShellLinkW& link, const std::wstring& target) {
    std::wstring full(MAX_PATH, L'\0');
    const DWORD n = ::GetFullPathNameW(target.c_str(), MAX_PATH, full.data(), nullptr);
    if (n == 0 || n >= MAX_PATH) return false;
    full.resize(n);
    wchar_t held[MAX_PATH] = {};
    if (FAILED(link.GetPath(held, MAX_PATH, nullptr, SLGP_RAWPATH))) return false;
    return full == held;
}

bool SaveLink(const std::wstring& path, const std::wstring& target, const std::wstring& description,
              const std::wstring& arguments, const std::wstring& icon) {
    ComPtr<IShellLinkW> link;
    if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                  reinterpret_cast<void**>(&link.p)))) {
        return false;
    }
    // The link keeps what the shell made of the target (its full form, cut at MAX_PATH), not
    // the text it was given: a link whose path is not the whole target would start another
    // file or nothing, so it is not saved.
    if (FAILED(link.p->SetPath(target.c_str())) || !HoldsTarget(*link.p, target)) return false;
    link.p->SetDescription(description.c_str());
    link.p->SetArguments(arguments.c_str());
    link.p->SetIconLocation(icon.c_str(), 0);
    link.p->SetShowCmd(SW_SHOWNORMAL);
    link.p->SetWorkingDirectory(FolderOf(target).c_str());
    ComPtr<IPersistFile> file;
    if (FAILED(link.p->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file.p)))) {
        return false;
    }
    // Saving over an old link replaces it; when the save fails the old link stays.
    return SUCCEEDED(file.p->Save(path.c_str(), TRUE));
}

}  // namespace

bool CreateShellLink(const std::u16string& folder, const std::u16string& name,
                     const std::u16string& target, const std::u16string& description,
                     const std::u16string& arguments, const std::u16string& icon) {
    const std::wstring path = win::Wide(folder) + L"\\" + win::Wide(name) + L".lnk";
    // COM is set up around each link, so the caller's COM state does not matter.
    const HRESULT started = ::CoInitialize(nullptr);
    const bool saved = SaveLink(path, win::Wide(target), win::Wide(description),
                                win::Wide(arguments), win::Wide(icon));
    if (SUCCEEDED(started)) ::CoUninitialize();
    return saved;
}

bool RemoveShellLink(const std::u16string& folder, const std::u16string& name) {
    const std::wstring path = win::Wide(folder) + L"\\" + win::Wide(name) + L".lnk";
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return true;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return false;
    // A read-only link is still ours to replace.
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        ::SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    }
    return ::DeleteFileW(path.c_str()) != 0 ||
           ::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES;
}

}  // namespace platform
