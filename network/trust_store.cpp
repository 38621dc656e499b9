#include "network/trust_store.h"

#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <mutex>

namespace trust_store {
namespace {

struct CachedStore {
    std::mutex lock;
    std::string extraCaFile;
    X509_STORE* store = nullptr;  // one reference held by the cache
    bool built = false;
};

CachedStore& Cache() {
    // Never destroyed: TLS contexts may still hold the store while static objects are torn down.
    static CachedStore* cache = new CachedStore();
    return *cache;
}

}  // namespace

X509_STORE* BuildUncached(const std::string& extraCaFile) {
    X509_STORE* store = X509_STORE_new();
    if (store == nullptr) return nullptr;
    // The same locations libcurl's OpenSSL build reads by default (SSL_CERT_FILE/SSL_CERT_DIR
    // are honoured as OpenSSL always does).
    X509_STORE_set_default_paths(store);
    // An unreadable extra file adds nothing; the system store still applies, and a server
    // signed only by that file then fails verification as it should.
    if (!extraCaFile.empty()) X509_STORE_load_file(store, extraCaFile.c_str());
    return store;
}

X509_STORE* Acquire(const std::string& extraCaFile) {
    CachedStore& cache = Cache();
    std::lock_guard<std::mutex> guard(cache.lock);
    if (!cache.built || cache.extraCaFile != extraCaFile) {
        X509_STORE* fresh = BuildUncached(extraCaFile);
        if (fresh == nullptr) return nullptr;
        // Contexts that took the old store keep their own references.
        if (cache.store != nullptr) X509_STORE_free(cache.store);
        cache.store = fresh;
        cache.extraCaFile = extraCaFile;
        cache.built = true;
    }
    if (X509_STORE_up_ref(cache.store) != 1) return nullptr;
    return cache.store;
}

}  // namespace trust_store
