/*
 * Decides whether a PKCS#7 signer carries a time stamp that can be believed, and for which moment.
 * CheckSignatureTimestamp picks the one time-stamp attribute out of the unsigned ones and decodes
 * its token, and VerifyToken checks that against the signature value and the anchors. No attribute
 * gives kNone, while one that is malformed, repeated or fails verification gives kInvalid. Use
 * when only after kValid.
 */
#include "platform/signature_timestamp.h"

#include <openssl/ts.h>

#include <cstring>
#include <memory>

#include "platform/openssl_handles.h"

namespace platform {
namespace {

// The unsigned attribute that holds an RFC 3161 time-stamp token: 1.3.6.1.4.1.311.3.3.1.
constexpr uint8_t kRfc3161TimestampOid[] = {0x2B, 0x06, 0x01, 0x04, 0x01,
                                            0x82, 0x37, 0x03, 0x03, 0x01};

bool IsTimestampAttribute(X509_ATTRIBUTE* attribute) {
    const ASN1_OBJECT* object = X509_ATTRIBUTE_get0_object(attribute);
    return object != nullptr && OBJ_length(object) == sizeof kRfc3161TimestampOid &&
           std::memcmp(OBJ_get0_data(object), kRfc3161TimestampOid, sizeof kRfc3161TimestampOid) ==
               0;
}

// The token must stamp exactly this signature value, be signed by a time-stamping
// certificate that chains to the anchors, and say when.
bool VerifyToken(PKCS7* token, const ASN1_OCTET_STRING* signatureValue, X509_STORE* anchors,
                 time_t& when) {
    TsVerifyCtxPtr ctx(TS_VERIFY_CTX_new());
    if (!ctx) return false;
    BIO* data = BIO_new_mem_buf(signatureValue->data, signatureValue->length);
    if (data == nullptr) return false;
    TS_VERIFY_CTX_set_data(ctx.get(), data);  // the context owns both from here on
    // The context releases its store when it is freed, so it needs a reference of its own; without
    // this the caller's anchors would be released too early.
    if (X509_STORE_up_ref(anchors) != 1) return false;
    TS_VERIFY_CTX_set_store(ctx.get(), anchors);
    // TS_VFY_DATA hashes the signature value and compares it with the hash in the token, which
    // ties the token to this signature.
    TS_VERIFY_CTX_set_flags(ctx.get(), TS_VFY_VERSION | TS_VFY_SIGNATURE | TS_VFY_DATA);
    if (TS_RESP_verify_token(ctx.get(), token) != 1) return false;

    TstInfoPtr info(PKCS7_to_TS_TST_INFO(token));
    if (!info) return false;
    const ASN1_GENERALIZEDTIME* time = TS_TST_INFO_get_time(info.get());
    struct tm parts {};
    if (time == nullptr || ASN1_TIME_to_tm(time, &parts) != 1) return false;
    // The parts are in UTC, so timegm is used; mktime would shift the result by the local time
    // zone.
    when = timegm(&parts);
    return when != static_cast<time_t>(-1);
}

}  // namespace

SignatureTimestamp CheckSignatureTimestamp(PKCS7_SIGNER_INFO* signer, X509_STORE* anchors,
                                           time_t& when) {
    STACK_OF(X509_ATTRIBUTE)* attributes = signer->unauth_attr;
    X509_ATTRIBUTE* found = nullptr;
    // A signer without unsigned attributes has a null stack, for which the count is -1, so the
    // loop does not run.
    for (int i = 0; i < sk_X509_ATTRIBUTE_num(attributes); ++i) {
        X509_ATTRIBUTE* attribute = sk_X509_ATTRIBUTE_value(attributes, i);
        if (!IsTimestampAttribute(attribute)) continue;
        if (found != nullptr) return SignatureTimestamp::kInvalid;  // which one would count?
        found = attribute;
    }
    if (found == nullptr) return SignatureTimestamp::kNone;
    if (X509_ATTRIBUTE_count(found) != 1 || signer->enc_digest == nullptr) {
        return SignatureTimestamp::kInvalid;
    }
    const ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(found, 0);
    if (value == nullptr || value->type != V_ASN1_SEQUENCE || value->value.sequence == nullptr) {
        return SignatureTimestamp::kInvalid;
    }
    const unsigned char* p = value->value.sequence->data;
    const long length = value->value.sequence->length;
    Pkcs7Ptr token(d2i_PKCS7(nullptr, &p, length));
    // d2i_PKCS7 moves p past what it decoded. Anything left over means that the value is not
    // exactly one token.
    if (!token || p != value->value.sequence->data + length) return SignatureTimestamp::kInvalid;
    return VerifyToken(token.get(), signer->enc_digest, anchors, when)
               ? SignatureTimestamp::kValid
               : SignatureTimestamp::kInvalid;
}

}  // namespace platform
