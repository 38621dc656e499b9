#include "network/trust_store.h"

#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <mutex>
#include <optional>

#include "platform/file_system.h"
#include "platform/system_roots.h"

namespace trust_store {
namespace {

// Which roots, in which state, with which flags the shared store was built from. A bundle that
// appears, changes or is replaced later is read again at the next handshake, at the cost of two
// stat calls per handshake.
struct Source {
    std::string extraCaFile;
    platform::SystemRootsState system;
    std::optional<platform::FileStamp> extraFile;
    unsigned long verifyFlags = 0;
    bool operator==(const Source&) const = default;
};

Source SourceNow(const std::string& extraCaFile, unsigned long verifyFlags) {
    Source source;
    source.extraCaFile = extraCaFile;
    source.system = platform::CurrentSystemRootsState();
    if (!extraCaFile.empty()) source.extraFile = platform::StampOfFile(extraCaFile);
    source.verifyFlags = verifyFlags;
    return source;
}

struct Cache {
    std::mutex lock;
    std::optional<Source> source;
    StorePtr store;
};

Cache& TheCache() {
    // Never destroyed: a request may still be running while static objects are torn down.
    static Cache* cache = new Cache();
    return *cache;
}

StorePtr TakeReference(X509_STORE* store) {
    if (store == nullptr || X509_STORE_up_ref(store) != 1) return nullptr;
    return StorePtr(store);
}

}  // namespace

void StoreRelease::operator()(X509_STORE* store) const {
    X509_STORE_free(store);
}

StorePtr BuildUncached(const std::string& extraCaFile, unsigned long verifyFlags) {
    StorePtr store(X509_STORE_new());
    if (!store) return nullptr;
    platform::AddSystemRoots(store.get());
    // An unreadable extra file adds nothing: a server signed only by it then fails
    // verification, as it should.
    if (!extraCaFile.empty()) X509_STORE_load_file(store.get(), extraCaFile.c_str());
    X509_STORE_set_flags(store.get(), verifyFlags);
    // OpenSSL fills a certificate's extension cache (key ids, constraints, its hash) on first
    // use, and some of its readers look at those fields without taking the certificate's
    // lock. Filled here, before any other thread can see the certificates, every use by the
    // parallel handshakes only reads.
    STACK_OF(X509)* all = X509_STORE_get1_all_certs(store.get());
    for (int i = 0; i < sk_X509_num(all); ++i) X509_check_purpose(sk_X509_value(all, i), -1, 0);
    sk_X509_pop_free(all, X509_free);
    return store;
}

StorePtr Shared(const std::string& extraCaFile, unsigned long verifyFlags) {
    Cache& cache = TheCache();
    Source source = SourceNow(extraCaFile, verifyFlags);
    std::lock_guard<std::mutex> guard(cache.lock);
    if (!cache.store || !cache.source || !(*cache.source == source)) {
        // Handshakes still holding the previous store keep it alive until they finish.
        cache.store = BuildUncached(extraCaFile, verifyFlags);
        cache.source = std::move(source);
    }
    return TakeReference(cache.store.get());
}

int CertificateCount(X509_STORE* store) {
    if (store == nullptr) return 0;
    STACK_OF(X509)* all = X509_STORE_get1_all_certs(store);
    const int count = all != nullptr ? sk_X509_num(all) : 0;
    sk_X509_pop_free(all, X509_free);
    return count;
}

}  // namespace trust_store
