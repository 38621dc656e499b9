#include "network/trust_store.h"

#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <mutex>
#include <optional>

#include "platform/file_tree.h"

namespace trust_store {

class ParsedCertificates {
  public:
    explicit ParsedCertificates(STACK_OF(X509) * parsed) : certificates(parsed) {}
    ~ParsedCertificates() {
        if (certificates != nullptr) sk_X509_pop_free(certificates, X509_free);
    }
    ParsedCertificates(const ParsedCertificates&) = delete;
    ParsedCertificates& operator=(const ParsedCertificates&) = delete;

    // Read-only after construction; X509 objects are reference counted and safe to share.
    STACK_OF(X509) * certificates;
};

namespace {

// Which files, in which state, the parsed set was read from. A bundle that appears, changes or
// is replaced later is read again at the next request, at the cost of two stat calls per TLS
// handshake.
struct Source {
    std::string extraCaFile;
    std::optional<platform::FileStamp> defaultFile;
    std::optional<platform::FileStamp> extraFile;
    bool operator==(const Source&) const = default;
};

Source SourceNow(const std::string& extraCaFile) {
    Source source;
    source.extraCaFile = extraCaFile;
    source.defaultFile = platform::StampOfFile(X509_get_default_cert_file());
    if (!extraCaFile.empty()) source.extraFile = platform::StampOfFile(extraCaFile);
    return source;
}

struct Cache {
    std::mutex lock;
    bool built = false;
    Source source;
    std::shared_ptr<const ParsedCertificates> parsed;
};

Cache& TheCache() {
    // Never destroyed: a request may still be running while static objects are torn down.
    static Cache* cache = new Cache();
    return *cache;
}

}  // namespace

std::shared_ptr<const ParsedCertificates> ParseUncached(const std::string& extraCaFile) {
    STACK_OF(X509)* all = nullptr;
    if (X509_STORE* scratch = X509_STORE_new()) {
        // The default bundle file, the same one libcurl would read for each handle.
        X509_STORE_load_file(scratch, X509_get_default_cert_file());
        // An unreadable extra file adds nothing: a server signed only by it then fails
        // verification, as it should.
        if (!extraCaFile.empty()) X509_STORE_load_file(scratch, extraCaFile.c_str());
        all = X509_STORE_get1_all_certs(scratch);
        X509_STORE_free(scratch);
    }
    if (all == nullptr) all = sk_X509_new_null();
    // OpenSSL fills a certificate's extension cache (key ids, constraints, its hash) on first
    // use, and some of its readers look at those fields without taking the certificate's
    // lock. Filled here, before any other thread can see the certificates, every use by the
    // parallel handshakes only reads.
    for (int i = 0; i < sk_X509_num(all); ++i) X509_check_purpose(sk_X509_value(all, i), -1, 0);
    return std::make_shared<const ParsedCertificates>(all);
}

std::shared_ptr<const ParsedCertificates> Shared(const std::string& extraCaFile) {
    Cache& cache = TheCache();
    Source source = SourceNow(extraCaFile);
    std::lock_guard<std::mutex> guard(cache.lock);
    if (!cache.built || !(cache.source == source)) {
        // Requests still holding the previous set keep it alive until they finish.
        cache.parsed = ParseUncached(extraCaFile);
        cache.source = std::move(source);
        cache.built = true;
    }
    return cache.parsed;
}

bool FillStore(X509_STORE* target, const ParsedCertificates& parsed) {
    if (target == nullptr) return false;
    const int count = CertificateCount(parsed);
    for (int i = 0; i < count; ++i) {
        // Takes a reference; no parsing happens here.
        X509_STORE_add_cert(target, sk_X509_value(parsed.certificates, i));
    }
    // Certificates present only in the hashed folder are still found, looked up on demand.
    if (X509_LOOKUP* folder = X509_STORE_add_lookup(target, X509_LOOKUP_hash_dir()))
        X509_LOOKUP_add_dir(folder, nullptr, X509_FILETYPE_DEFAULT);
    return true;
}

int CertificateCount(const ParsedCertificates& parsed) {
    return parsed.certificates != nullptr ? sk_X509_num(parsed.certificates) : 0;
}

}  // namespace trust_store
