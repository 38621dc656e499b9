// Program signatures judged by WinVerifyTrust and the signer's chain, on fixtures that
// osslsigncode signed at build time. The fixtures' root goes into the Root store of the test
// prefix, as a real publisher's root is in every system's store.
// clang-format off
#include <windows.h>
#include <wincrypt.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/program_signature.h"
#include "platform/text.h"
#include "tests/windows/wide_path.h"
// clang-format on

namespace fs = std::filesystem;
using win_test::ReadFile;

namespace {

// Copies or names programs signed in different ways and checks which of them the signature check
// accepts. The suite's set-up first puts the fixtures' root certificate into the system's Root
// store; without it even the well-signed program would be refused. An empty anchor path leaves the
// decision to the system's roots, while an anchor file narrows it further.
const fs::path kFixtures = fs::u8path(KELVANE_SIGNING_FIXTURES);

std::u16string U(const fs::path& path) {
    const std::wstring wide = path.wstring();
    return std::u16string(wide.begin(), wide.end());
}

class Win32Signature : public ::testing::Test {
  protected:
    // Runs once before the first test of the suite, since the store outlives the single test.
    static void SetUpTestSuite() {
        const std::string pem = ReadFile(kFixtures / "root.pem");
        DWORD size = 0;
        // The first call has no buffer and only reports the decoded size; the second one fills a
        // buffer of that size with the DER bytes the store takes.
        ASSERT_TRUE(::CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()),
                                           CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr,
                                           nullptr));
        std::vector<BYTE> der(size);
        ASSERT_TRUE(::CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()),
                                           CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr,
                                           nullptr));
        ASSERT_TRUE(::CertAddEncodedCertificateToSystemStoreW(L"Root", der.data(), size))
            << ::GetLastError();
    }
};

TEST_F(Win32Signature, OnlyAProgramSignedUnderATrustedRootPasses) {
    struct Case {
        const char* file;
        bool trusted;
    };
    // Each refused program fails for a reason of its own, among them changed content, no
    // signature, a foreign root and an expired certificate. A file that does not exist is refused
    // as well.
    const Case cases[] = {
        {"signed.exe", true},       {"tampered.exe", false},    {"unsigned.exe", false},
        {"other-ca.exe", false},    {"self-signed.exe", false}, {"expired.exe", false},
        {"server-only.exe", false}, {"missing.exe", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::VerifyProgramSignature(U(kFixtures / c.file), ""), c.trusted) << c.file;
    }
}

TEST_F(Win32Signature, AnchorFileNarrowsTheTrustedRoots) {
    const std::u16string signedProgram = U(kFixtures / "signed.exe");
    EXPECT_TRUE(platform::VerifyProgramSignature(signedProgram, (kFixtures / "root.pem").string()));
    EXPECT_FALSE(
        platform::VerifyProgramSignature(signedProgram, (kFixtures / "other.pem").string()))
        << "trusted by the system, but not one of the named anchors";
    EXPECT_FALSE(platform::VerifyProgramSignature(U(kFixtures / "other-ca.exe"),
                                                  (kFixtures / "other.pem").string()))
        << "an anchor file does not make an untrusted root trusted";
}

TEST_F(Win32Signature, ChineseFolderAndSpaces) {
    const fs::path folder = fs::temp_directory_path() / L"签名 测试";
    fs::create_directories(folder);
    const fs::path copy = folder / L"加速器 程序.exe";
    // The folder's name is fixed, so a copy left by a run that broke off is overwritten instead of
    // making this fail.
    fs::copy_file(kFixtures / "signed.exe", copy, fs::copy_options::overwrite_existing);
    EXPECT_TRUE(platform::VerifyProgramSignature(U(copy), ""));
    fs::remove_all(folder);
}

}  // namespace
