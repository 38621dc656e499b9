// The programs signed at build time (KELVANE_UI_SIGNING_FIXTURES, made by
// tests/windows/signing_fixtures.sh), with their root trusted by the test's system, as a real
// publisher's root is in every system's store.
// clang-format off
#include <windows.h>
#include <wincrypt.h>
// clang-format on

#include "tests/ui/signed_programs.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace ui_test {
namespace {

bool TrustRoot(const fs::path& pem) {
    std::ifstream in(pem, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    const std::string certificate = text.str();
    DWORD size = 0;
    if (!::CryptStringToBinaryA(certificate.c_str(), static_cast<DWORD>(certificate.size()),
                                CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr)) {
        return false;
    }
    std::vector<BYTE> der(size);
    return ::CryptStringToBinaryA(certificate.c_str(), static_cast<DWORD>(certificate.size()),
                                  CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr, nullptr) &&
           ::CertAddEncodedCertificateToSystemStoreW(L"Root", der.data(), size);
}

}  // namespace

const SignedPrograms& Signed() {
    static const fs::path fixtures = fs::u8path(KELVANE_UI_SIGNING_FIXTURES);
    static const SignedPrograms programs{fixtures / "signed.exe", fixtures / "unsigned.exe",
                                         fixtures / "root.pem", fixtures / "other.pem"};
    static const bool trusted = TrustRoot(programs.anchors);
    EXPECT_TRUE(trusted) << "the fixtures' root could not be trusted: " << ::GetLastError();
    return programs;
}

}  // namespace ui_test
