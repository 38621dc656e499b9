// HKEY_CURRENT_USER of this process is redirected to a key of its own, and the signing root is
// imported into the user's Root store (the system's chain check needs it there) and narrowed to
// by KELVANE_CODESIGN_CA; both are taken away again at the end.
// clang-format off
#include <windows.h>
#include <wincrypt.h>
// clang-format on

#include "tests/download/install_fixture.h"

#include <random>
#include <stdexcept>

#include "tests/support_server/test_server.h"

namespace download_test {
namespace {

std::wstring Wide(const std::string& ascii) {
    return std::wstring(ascii.begin(), ascii.end());
}

}  // namespace

PrivateUserRegistry::PrivateUserRegistry() {
    std::random_device random;
    place = "Software\\Kelvane tests\\" + std::to_string(::GetCurrentProcessId()) + "-" +
            std::to_string(random());
    HKEY key = nullptr;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, Wide(place).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                          nullptr, &key, nullptr) != ERROR_SUCCESS) {
        throw std::runtime_error("cannot make the test's registry key");
    }
    const LSTATUS redirected = ::RegOverridePredefKey(HKEY_CURRENT_USER, key);
    ::RegCloseKey(key);
    if (redirected != ERROR_SUCCESS) throw std::runtime_error("RegOverridePredefKey failed");
}

PrivateUserRegistry::~PrivateUserRegistry() {
    ::RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    ::RegDeleteTreeW(HKEY_CURRENT_USER, Wide(place).c_str());
}

TrustedSigningRoot::TrustedSigningRoot(const std::string& pemFile) {
    const std::string pem = kelvane_test::ReadWholeFile(pemFile);
    DWORD size = 0;
    if (!::CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()),
                                CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr)) {
        throw std::runtime_error("no certificate in " + pemFile);
    }
    der.resize(size);
    ::CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                           reinterpret_cast<BYTE*>(der.data()), &size, nullptr, nullptr);
    if (!::CertAddEncodedCertificateToSystemStoreW(
            L"Root", reinterpret_cast<const BYTE*>(der.data()), size)) {
        throw std::runtime_error("cannot import the signing root");
    }
    kelvane_test::SetEnvironment("KELVANE_CODESIGN_CA", pemFile);
}

TrustedSigningRoot::~TrustedSigningRoot() {
    kelvane_test::UnsetEnvironment("KELVANE_CODESIGN_CA");
    // Each run makes a new root; they would pile up in the prefix's store.
    const HCERTSTORE store = ::CertOpenSystemStoreW(0, L"Root");
    if (store == nullptr) return;
    const PCCERT_CONTEXT imported =
        ::CertCreateCertificateContext(X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
                                       static_cast<DWORD>(der.size()));
    if (imported != nullptr) {
        const PCCERT_CONTEXT found = ::CertFindCertificateInStore(
            store, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, imported, nullptr);
        if (found != nullptr) ::CertDeleteCertificateFromStore(found);  // frees found
        ::CertFreeCertificateContext(imported);
    }
    ::CertCloseStore(store, 0);
}

}  // namespace download_test
