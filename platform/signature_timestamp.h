#pragma once
// The counter-signature a time-stamping authority adds to a program's signature: it vouches
// that the signature existed at a given moment, so the signing certificate only has to have
// been valid then, not now. Only the RFC 3161 form is understood.
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <ctime>

namespace platform {

enum class SignatureTimestamp {
    kNone,     // the signature carries no time stamp
    kValid,    // a time stamp over this signature by an authority the anchors trust
    kInvalid,  // a time stamp is there but does not verify
};

// Checks the time stamp of signer (the one SignerInfo of a program's signature) against the
// trust anchors; on kValid, when holds the moment it vouches for.
SignatureTimestamp CheckSignatureTimestamp(PKCS7_SIGNER_INFO* signer, X509_STORE* anchors,
                                           time_t& when);

}  // namespace platform
