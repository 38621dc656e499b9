#include "platform/system_roots.h"

// windows.h before the other system headers, which need its types.
// clang-format off
#include "platform/win/wide.h"

#include <wincrypt.h>
// clang-format on

#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <cstring>
#include <vector>

namespace platform {
namespace {

// Whether the system lets the root vouch for TLS servers. A root may carry the uses an
// administrator allowed it as a property of its own; without that property it serves any use.
bool MayVouchForServers(PCCERT_CONTEXT root) {
    DWORD size = 0;
    if (!::CertGetEnhancedKeyUsage(root, CERT_FIND_PROP_ONLY_ENHKEY_USAGE_FLAG, nullptr, &size))
        return ::GetLastError() == static_cast<DWORD>(CRYPT_E_NOT_FOUND);
    std::vector<BYTE> buffer(size);
    auto* usage = reinterpret_cast<CERT_ENHKEY_USAGE*>(buffer.data());
    if (!::CertGetEnhancedKeyUsage(root, CERT_FIND_PROP_ONLY_ENHKEY_USAGE_FLAG, usage, &size))
        return false;
    // An empty list means every use when the property says so, and none otherwise.
    if (usage->cUsageIdentifier == 0)
        return ::GetLastError() == static_cast<DWORD>(CRYPT_E_NOT_FOUND);
    for (DWORD i = 0; i < usage->cUsageIdentifier; ++i) {
        if (std::strcmp(usage->rgpszUsageIdentifier[i], szOID_PKIX_KP_SERVER_AUTH) == 0)
            return true;
    }
    return false;
}

bool IsDistrusted(HCERTSTORE disallowed, PCCERT_CONTEXT root) {
    if (disallowed == nullptr) return false;
    PCCERT_CONTEXT found = ::CertFindCertificateInStore(disallowed, X509_ASN_ENCODING, 0,
                                                        CERT_FIND_EXISTING, root, nullptr);
    if (found == nullptr) return false;
    ::CertFreeCertificateContext(found);
    return true;
}

}  // namespace

SystemRootsState CurrentSystemRootsState() {
    return {};
}

void AddSystemRoots(X509_STORE* store) {
    const HCERTSTORE roots = ::CertOpenSystemStoreW(0, L"ROOT");
    if (roots == nullptr) return;
    const HCERTSTORE disallowed = ::CertOpenSystemStoreW(0, L"Disallowed");
    PCCERT_CONTEXT root = nullptr;
    while ((root = ::CertEnumCertificatesInStore(roots, root)) != nullptr) {
        if ((root->dwCertEncodingType & X509_ASN_ENCODING) == 0 || !MayVouchForServers(root) ||
            IsDistrusted(disallowed, root)) {
            continue;
        }
        const unsigned char* der = root->pbCertEncoded;
        X509* parsed = d2i_X509(nullptr, &der, static_cast<long>(root->cbCertEncoded));
        if (parsed == nullptr) continue;     // one the TLS library cannot read trusts nothing
        X509_STORE_add_cert(store, parsed);  // takes its own reference
        X509_free(parsed);
    }
    if (disallowed != nullptr) ::CertCloseStore(disallowed, 0);
    ::CertCloseStore(roots, 0);
}

}  // namespace platform
