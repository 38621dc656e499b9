#include "platform/program_signature.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstring>
#include <memory>
#include <string_view>

#include "platform/openssl_handles.h"
#include "platform/pe_image.h"
#include "platform/signature_timestamp.h"
#include "platform/system.h"
#include "platform/text.h"

namespace platform {
namespace {

// A WIN_CERTIFICATE header: length, revision 2.0, type PKCS#7 SignedData.
constexpr uint64_t kWinCertificateHeader = 8;
constexpr uint16_t kWinCertRevision2 = 0x0200;
constexpr uint16_t kWinCertTypePkcsSignedData = 0x0002;
// A signature is a few KiB; far more than any real one keeps a forged size from costing memory.
constexpr uint32_t kMaxSignatureSize = 8u << 20;

// DER encodings (without tag and length) of the two Microsoft object identifiers involved.
constexpr uint8_t kSpcIndirectDataOid[] = {0x2B, 0x06, 0x01, 0x04, 0x01,
                                           0x82, 0x37, 0x02, 0x01, 0x04};  // 1.3.6.1.4.1.311.2.1.4
constexpr uint8_t kSpcPeImageDataOid[] = {0x2B, 0x06, 0x01, 0x04, 0x01,
                                          0x82, 0x37, 0x02, 0x01, 0x0F};  // 1.3.6.1.4.1.311.2.1.15

constexpr uint8_t kTagOctetString = 0x04;
constexpr uint8_t kTagOid = 0x06;
constexpr uint8_t kTagSequence = 0x30;

// A bounded view of DER bytes. Only the definite-length form is accepted, as DER requires.
struct Der {
    const uint8_t* data = nullptr;
    size_t size = 0;

    bool Empty() const { return size == 0; }

    // Takes the next element off the front: its tag, its contents, and its whole encoding.
    bool Next(uint8_t& tag, Der& contents, Der* whole = nullptr) {
        if (size < 2) return false;
        tag = data[0];
        if ((tag & 0x1F) == 0x1F) return false;  // high tag numbers never occur here
        size_t header = 2;
        size_t length = data[1];
        if (length & 0x80) {
            const size_t count = length & 0x7F;
            if (count == 0 || count > 4 || size < 2 + count) return false;
            length = 0;
            for (size_t i = 0; i < count; ++i) length = (length << 8) | data[2 + i];
            header += count;
        }
        if (length > size - header) return false;
        contents = Der{data + header, length};
        if (whole != nullptr) *whole = Der{data, header + length};
        data += header + length;
        size -= header + length;
        return true;
    }

    bool Expect(uint8_t wanted, Der& contents, Der* whole = nullptr) {
        uint8_t tag = 0;
        return Next(tag, contents, whole) && tag == wanted;
    }

    bool Equals(const uint8_t* bytes, size_t length) const {
        return size == length && std::memcmp(data, bytes, length) == 0;
    }
};

// What the signer stated about the file: which digest, and its value.
struct IndirectData {
    Der signedContent;  // the contents of the SpcIndirectDataContent sequence
    std::string digestName;
    std::vector<uint8_t> digest;
};

std::string DigestNameFor(const Der& oidWhole) {
    const unsigned char* p = oidWhole.data;
    Asn1ObjectPtr object(d2i_ASN1_OBJECT(nullptr, &p, static_cast<long>(oidWhole.size)));
    if (!object) return {};
    // MD5 and other weak digests are not accepted.
    switch (OBJ_obj2nid(object.get())) {
        case NID_sha1:
            return "SHA1";
        case NID_sha256:
            return "SHA256";
        case NID_sha384:
            return "SHA384";
        case NID_sha512:
            return "SHA512";
        default:
            return {};
    }
}

// SpcIndirectDataContent ::= SEQUENCE {
//     data          SEQUENCE { type OBJECT IDENTIFIER, value ANY OPTIONAL },
//     messageDigest SEQUENCE { SEQUENCE { algorithm OBJECT IDENTIFIER, parameters ANY OPTIONAL },
//                              digest OCTET STRING } }
bool ParseIndirectData(Der encoding, IndirectData& out) {
    Der content;
    if (!encoding.Expect(kTagSequence, content) || !encoding.Empty()) return false;
    out.signedContent = content;
    Der data;
    Der messageDigest;
    if (!content.Expect(kTagSequence, data) || !content.Expect(kTagSequence, messageDigest) ||
        !content.Empty()) {
        return false;
    }
    Der dataType;
    if (!data.Expect(kTagOid, dataType) ||
        !dataType.Equals(kSpcPeImageDataOid, sizeof kSpcPeImageDataOid)) {
        return false;
    }
    Der algorithm;
    Der digest;
    if (!messageDigest.Expect(kTagSequence, algorithm) ||
        !messageDigest.Expect(kTagOctetString, digest) || !messageDigest.Empty()) {
        return false;
    }
    Der oid;
    Der oidWhole;
    if (!algorithm.Expect(kTagOid, oid, &oidWhole)) return false;
    out.digestName = DigestNameFor(oidWhole);
    out.digest.assign(digest.data, digest.data + digest.size);
    return !out.digestName.empty();
}

bool ObjectIs(const ASN1_OBJECT* object, const uint8_t* der, size_t length) {
    if (object == nullptr) return false;
    const size_t size = OBJ_length(object);
    return size == length && std::memcmp(OBJ_get0_data(object), der, length) == 0;
}

X509StorePtr LoadTrustAnchors(const std::string& pemFile) {
    X509StorePtr store(X509_STORE_new());
    if (!store) return nullptr;
    const int loaded = pemFile.empty() ? X509_STORE_set_default_paths(store.get())
                                       : X509_STORE_load_file(store.get(), pemFile.c_str());
    if (loaded != 1) return nullptr;
    return store;
}

bool AllowsCodeSigning(X509* cert, bool isLeaf) {
    const uint32_t flags = X509_get_extension_flags(cert);
    if (flags & EXFLAG_XKUSAGE) {
        const uint32_t usages = X509_get_extended_key_usage(cert);
        if (usages & XKU_CODE_SIGN) return true;
        // A CA may allow every usage; the signing certificate itself must name code signing.
        return !isLeaf && (usages & XKU_ANYEKU);
    }
    return !isLeaf;
}

// The signer must chain to a trust anchor, and every certificate on the way that limits its
// usages must allow code signing. The chain is judged at signedAt when a trusted time stamp
// gives that moment, else now.
bool VerifySignerChain(PKCS7* p7, X509* signer, X509_STORE* anchors, const time_t* signedAt) {
    X509StoreCtxPtr ctx(X509_STORE_CTX_new());
    if (!ctx || X509_STORE_CTX_init(ctx.get(), anchors, signer, p7->d.sign->cert) != 1) {
        return false;
    }
    if (signedAt != nullptr) X509_STORE_CTX_set_time(ctx.get(), 0, *signedAt);
    if (X509_verify_cert(ctx.get()) != 1) return false;
    if (X509_get_key_usage(signer) != UINT32_MAX &&
        !(X509_get_key_usage(signer) & KU_DIGITAL_SIGNATURE)) {
        return false;
    }
    STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(ctx.get());
    for (int i = 0; i < sk_X509_num(chain); ++i) {
        if (!AllowsCodeSigning(sk_X509_value(chain, i), i == 0)) return false;
    }
    return true;
}

bool VerifySignature(const PeFile& file, const PeLayout& layout, const std::string& anchorsPem) {
    // The certificate table: one WIN_CERTIFICATE holding the PKCS#7 SignedData.
    if (layout.certTableSize < kWinCertificateHeader || layout.certTableSize > kMaxSignatureSize) {
        return false;
    }
    std::vector<uint8_t> table(layout.certTableSize);
    if (!file.ReadAt(layout.certTableOffset, table.data(), table.size())) return false;
    const uint32_t length = table[0] | table[1] << 8 | table[2] << 16 | uint32_t{table[3]} << 24;
    const uint16_t revision = static_cast<uint16_t>(table[4] | table[5] << 8);
    const uint16_t certType = static_cast<uint16_t>(table[6] | table[7] << 8);
    if (length <= kWinCertificateHeader || length > table.size() || revision != kWinCertRevision2 ||
        certType != kWinCertTypePkcsSignedData) {
        return false;
    }
    const unsigned char* p = table.data() + kWinCertificateHeader;
    Pkcs7Ptr p7(d2i_PKCS7(nullptr, &p, static_cast<long>(length - kWinCertificateHeader)));
    if (!p7 || !PKCS7_type_is_signed(p7.get()) || p7->d.sign == nullptr ||
        p7->d.sign->contents == nullptr) {
        return false;
    }
    // Whatever follows the signature inside the table is covered by nothing; only the zero
    // padding to the next 8-byte boundary may stand there.
    for (const uint8_t* q = p; q < table.data() + table.size(); ++q) {
        if (*q != 0) return false;
    }

    PKCS7* content = p7->d.sign->contents;
    if (!ObjectIs(content->type, kSpcIndirectDataOid, sizeof kSpcIndirectDataOid)) return false;
    const ASN1_TYPE* other = content->d.other;
    if (other == nullptr || other->type != V_ASN1_SEQUENCE || other->value.sequence == nullptr) {
        return false;
    }
    IndirectData indirect;
    if (!ParseIndirectData(
            Der{other->value.sequence->data, static_cast<size_t>(other->value.sequence->length)},
            indirect)) {
        return false;
    }

    // Does the file still hash to what was signed?
    const auto digest = PeImageDigest(file, layout, indirect.digestName);
    if (!digest || *digest != indirect.digest) return false;

    // Exactly one signer, and its signed attributes must say what it signed.
    STACK_OF(PKCS7_SIGNER_INFO)* signers = PKCS7_get_signer_info(p7.get());
    if (signers == nullptr || sk_PKCS7_SIGNER_INFO_num(signers) != 1) return false;
    PKCS7_SIGNER_INFO* signerInfo = sk_PKCS7_SIGNER_INFO_value(signers, 0);
    const ASN1_TYPE* contentType = PKCS7_get_signed_attribute(signerInfo, NID_pkcs9_contentType);
    if (contentType == nullptr || contentType->type != V_ASN1_OBJECT ||
        !ObjectIs(contentType->value.object, kSpcIndirectDataOid, sizeof kSpcIndirectDataOid)) {
        return false;
    }

    // One digest for the whole SignedData, the one the signer used, and one OpenSSL knows.
    // PKCS7_verify leaks its copy of a memory BIO when it meets an unknown digest here.
    STACK_OF(X509_ALGOR)* digestAlgorithms = p7->d.sign->md_algs;
    if (sk_X509_ALGOR_num(digestAlgorithms) != 1 || signerInfo->digest_alg == nullptr ||
        OBJ_cmp(sk_X509_ALGOR_value(digestAlgorithms, 0)->algorithm,
                signerInfo->digest_alg->algorithm) != 0 ||
        EVP_get_digestbyobj(signerInfo->digest_alg->algorithm) == nullptr) {
        return false;
    }

    // The signed content is the SpcIndirectDataContent's contents without its own tag and
    // length. The chain is checked below for code signing rather than the e-mail purpose
    // that PKCS7_verify would apply. The pass-through filter keeps PKCS7_verify from taking
    // a copy of the memory BIO that it would lose on its error paths.
    BioChainPtr signedContent(BIO_new(BIO_f_null()));
    BIO* contentBytes =
        BIO_new_mem_buf(indirect.signedContent.data, static_cast<int>(indirect.signedContent.size));
    if (!signedContent || contentBytes == nullptr) {
        BIO_free(contentBytes);
        return false;
    }
    BIO_push(signedContent.get(), contentBytes);
    if (PKCS7_verify(p7.get(), nullptr, nullptr, signedContent.get(), nullptr,
                     PKCS7_NOVERIFY | PKCS7_BINARY) != 1) {
        return false;
    }
    STACK_OF(X509)* signerCerts = PKCS7_get0_signers(p7.get(), nullptr, 0);
    if (signerCerts == nullptr) return false;
    X509* signer = sk_X509_num(signerCerts) == 1 ? sk_X509_value(signerCerts, 0) : nullptr;
    sk_X509_free(signerCerts);  // the certificates themselves belong to p7
    if (signer == nullptr) return false;

    const auto anchors = LoadTrustAnchors(anchorsPem);
    if (!anchors) return false;
    time_t signedAt = 0;
    switch (CheckSignatureTimestamp(signerInfo, anchors.get(), signedAt)) {
        case SignatureTimestamp::kNone:
            return VerifySignerChain(p7.get(), signer, anchors.get(), nullptr);
        case SignatureTimestamp::kValid:
            return VerifySignerChain(p7.get(), signer, anchors.get(), &signedAt);
        case SignatureTimestamp::kInvalid:
            break;
    }
    return false;
}

}  // namespace

bool VerifyProgramSignature(const std::u16string& path, const std::string& trustAnchorsPem) {
    PeFile file;
    bool verified = false;
    if (file.Open(Utf16ToUtf8(path))) {
        if (const auto layout = ReadPeLayout(file); layout && layout->certTableSize != 0) {
            verified = VerifySignature(file, *layout, trustAnchorsPem);
        }
    }
    // A rejected file leaves its reasons on OpenSSL's per-thread error queue; they must not
    // surface in the next, unrelated OpenSSL call on this thread.
    ERR_clear_error();
    return verified;
}

bool VerifyProgramSignature(const std::u16string& path) {
    // The same setting as settings::CodesignCa(), read here because settings sit above this
    // layer.
    return VerifyProgramSignature(
        path, GetEnvironmentText("KELVANE_CODESIGN_CA").value_or(KELVANE_DEFAULT_CODESIGN_CA));
}

}  // namespace platform
