#include "platform/program_signature.h"

// windows.h before the other system headers, which need its types.
// clang-format off
#include "platform/win/wide.h"

#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>
// clang-format on

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/file_io.h"
#include "platform/pe_image.h"
#include "platform/system.h"

namespace platform {
namespace {

// Chain faults that reject a signer. Revocation cannot be asked here (no network is used for
// it), so its "unknown" flags alone do not reject.
constexpr DWORD kRejectingChainErrors =
    CERT_TRUST_IS_NOT_TIME_VALID | CERT_TRUST_IS_REVOKED | CERT_TRUST_IS_NOT_SIGNATURE_VALID |
    CERT_TRUST_IS_NOT_VALID_FOR_USAGE | CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_IS_CYCLIC |
    CERT_TRUST_INVALID_EXTENSION | CERT_TRUST_INVALID_POLICY_CONSTRAINTS |
    CERT_TRUST_INVALID_BASIC_CONSTRAINTS | CERT_TRUST_INVALID_NAME_CONSTRAINTS |
    CERT_TRUST_IS_PARTIAL_CHAIN | CERT_TRUST_IS_EXPLICIT_DISTRUST;

// The DER form of every certificate in a PEM file.
std::vector<std::vector<BYTE>> ReadPemCertificates(const std::string& path) {
    std::vector<std::vector<BYTE>> certificates;
    std::string text;
    if (!ReadWholeFile(path, text)) return certificates;
    static const std::string kBegin = "-----BEGIN CERTIFICATE-----";
    static const std::string kEnd = "-----END CERTIFICATE-----";
    size_t pos = 0;
    while ((pos = text.find(kBegin, pos)) != std::string::npos) {
        const size_t end = text.find(kEnd, pos);
        if (end == std::string::npos) break;
        const std::string block = text.substr(pos, end + kEnd.size() - pos);
        pos = end + kEnd.size();
        DWORD size = 0;
        if (!::CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()),
                                    CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr)) {
            continue;
        }
        std::vector<BYTE> der(size);
        if (::CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()),
                                   CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr,
                                   nullptr)) {
            der.resize(size);
            certificates.push_back(std::move(der));
        }
    }
    return certificates;
}

// Builds the signer's chain for code signing at the moment the signature is judged at (the
// time a counter-signature vouches for, else now), with the signature's own certificates as
// intermediates. Its status must be clean: WinVerifyTrust's own verdict alone does not look
// at the root, the usage or the time on every system.
bool SignerChainIsSound(CRYPT_PROVIDER_DATA* provider, CRYPT_PROVIDER_SGNR* signer,
                        const std::string& trustAnchorsPem) {
    CRYPT_PROVIDER_CERT* leaf = ::WTHelperGetProvCertFromChain(signer, 0);
    if (leaf == nullptr || leaf->pCert == nullptr) return false;
    LPSTR usages[] = {const_cast<LPSTR>(szOID_PKIX_KP_CODE_SIGNING)};
    CERT_CHAIN_PARA parameters{};
    parameters.cbSize = sizeof parameters;
    parameters.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
    parameters.RequestedUsage.Usage.cUsageIdentifier = 1;
    parameters.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
    FILETIME when = signer->sftVerifyAsOf;
    HCERTSTORE extra = provider->chStores > 0 ? provider->pahStores[0] : nullptr;
    PCCERT_CHAIN_CONTEXT chain = nullptr;
    if (!::CertGetCertificateChain(nullptr, leaf->pCert, &when, extra, &parameters, 0, nullptr,
                                   &chain) ||
        chain == nullptr) {
        return false;
    }
    bool sound = (chain->TrustStatus.dwErrorStatus & kRejectingChainErrors) == 0 &&
                 chain->cChain > 0 && chain->rgpChain[0]->cElement > 0;
    if (sound && !trustAnchorsPem.empty()) {
        // A named anchor file narrows the trusted roots to the ones it holds.
        const CERT_SIMPLE_CHAIN* simple = chain->rgpChain[0];
        const CERT_CONTEXT* root = simple->rgpElement[simple->cElement - 1]->pCertContext;
        sound = false;
        for (const std::vector<BYTE>& der : ReadPemCertificates(trustAnchorsPem)) {
            if (der.size() == root->cbCertEncoded &&
                std::equal(der.begin(), der.end(), root->pbCertEncoded)) {
                sound = true;
                break;
            }
        }
    }
    ::CertFreeCertificateChain(chain);
    return sound;
}

}  // namespace

bool VerifyProgramSignature(const std::u16string& path) {
    const std::optional<std::string> anchors = GetEnvironmentText("KELVANE_CODESIGN_CA");
    return VerifyProgramSignature(path,
                                  anchors ? *anchors : std::string(KELVANE_DEFAULT_CODESIGN_CA));
}

bool VerifyProgramSignature(const std::u16string& path, const std::string& trustAnchorsPem) {
    if (path.empty() || path.find(u'\0') != std::u16string::npos) return false;
    // Only a program whose certificate table holds one PKCS#7 entry is handed on: the file
    // comes from the network, and the system's reader has been seen to crash on an entry of
    // another type.
    {
        PeFile program;
        std::optional<PeLayout> layout;
        if (!program.Open(Utf16ToUtf8(path)) || !(layout = ReadPeLayout(program)) ||
            !CertificateEntryIsPkcsSignedData(program, *layout)) {
            return false;
        }
    }
    const std::wstring file = win::Wide(path);
    WINTRUST_FILE_INFO fileInfo{};
    fileInfo.cbStruct = sizeof fileInfo;
    fileInfo.pcwszFilePath = file.c_str();
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    WINTRUST_DATA data{};
    data.cbStruct = sizeof data;
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_NONE;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &fileInfo;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    const LONG verdict = ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    bool trusted = verdict == ERROR_SUCCESS;
    if (trusted) {
        CRYPT_PROVIDER_DATA* provider = ::WTHelperProvDataFromStateData(data.hWVTStateData);
        CRYPT_PROVIDER_SGNR* signer =
            provider != nullptr ? ::WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0) : nullptr;
        trusted = signer != nullptr && SignerChainIsSound(provider, signer, trustAnchorsPem);
    }
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    return trusted;
}

}  // namespace platform
