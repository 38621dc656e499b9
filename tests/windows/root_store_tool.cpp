// Puts a certificate into the Root store of the Wine prefix it runs in, or takes it out again:
//   win_root_store add|remove <PEM file>
// What the trust tests do to the system's roots, from outside the program under test.
// clang-format off
#include "platform/win/wide.h"

#include <wincrypt.h>
// clang-format on

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<BYTE> Der(const std::string& pemFile) {
    std::ifstream in(pemFile, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string pem = text.str();
    DWORD size = 0;
    if (!::CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()),
                                CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr))
        return {};
    std::vector<BYTE> der(size);
    ::CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                           der.data(), &size, nullptr, nullptr);
    return der;
}

// The user's physical Root store keeps each certificate under its SHA-1 thumbprint; removing
// that key is what takes it out (Wine's merged Root view ignores a delete).
bool Remove(const std::vector<BYTE>& der) {
    BYTE hash[20];
    DWORD size = sizeof hash;
    if (!::CryptHashCertificate(0, CALG_SHA1, 0, der.data(), static_cast<DWORD>(der.size()), hash,
                                &size))
        return false;
    wchar_t name[41];
    for (DWORD i = 0; i < size; ++i) std::swprintf(name + 2 * i, 3, L"%02X", hash[i]);
    const std::wstring key =
        std::wstring(L"Software\\Microsoft\\SystemCertificates\\Root\\Certificates\\") + name;
    const LSTATUS status = ::RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
    return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: win_root_store add|remove <PEM file>\n", stderr);
        return 2;
    }
    const std::vector<BYTE> der = Der(argv[2]);
    if (der.empty()) {
        std::fprintf(stderr, "win_root_store: no certificate in %s\n", argv[2]);
        return 2;
    }
    bool ok = false;
    if (std::strcmp(argv[1], "add") == 0) {
        ok = ::CertAddEncodedCertificateToSystemStoreW(L"Root", der.data(),
                                                       static_cast<DWORD>(der.size()));
    } else if (std::strcmp(argv[1], "remove") == 0) {
        ok = Remove(der);
    }
    if (!ok) std::fprintf(stderr, "win_root_store: %s failed (%lu)\n", argv[1], ::GetLastError());
    return ok ? 0 : 1;
}
