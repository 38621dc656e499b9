// The test's roots go into the Root store of the test's Wine prefix, as a real publisher's
// root is in every system's store.
// clang-format off
#include "tests/platform/system_trust.h"

#include <windows.h>
#include <wincrypt.h>
// clang-format on

#include <vector>

#include "tests/platform/scratch_folder.h"

namespace platform_test {

const TestKeyKind& TestKey() {
    using namespace std::string_literals;
    // rsaEncryption, NULL, then the BIT STRING around a 2048-bit key.
    static const TestKeyKind kind{
        "rsa:2048", "\x06\x09\x2A\x86\x48\x86\xF7\x0D\x01\x01\x01\x05\x00\x03\x82\x01\x0F\x00"s};
    return kind;
}

bool SystemStoreHoldsTestRoots() {
    return true;
}

bool TrustInSystemStore(const std::string& caPem) {
    const std::string pem = ReadFile(caPem);
    DWORD size = 0;
    if (!::CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()),
                                CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr)) {
        return false;
    }
    std::vector<BYTE> der(size);
    return ::CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()),
                                  CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr, nullptr) &&
           ::CertAddEncodedCertificateToSystemStoreW(L"Root", der.data(), size);
}

}  // namespace platform_test
