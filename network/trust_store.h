#pragma once
// The trust store of every HTTPS request of the process: one X509 store, built once and shared
// by every TLS handshake. Parsing the system's roots costs tens of milliseconds under OpenSSL 3,
// and even filling a fresh store per handshake from certificates parsed once costs most of a
// millisecond; a fresh easy handle per request would pay that each time. What is verified does
// not change: the roots are the same, the store carries the verification flags libcurl gave the
// handshake's own store, and libcurl still checks the chain and the host name.
#include <memory>
#include <string>

typedef struct x509_store_st X509_STORE;

namespace trust_store {

struct StoreRelease {
    void operator()(X509_STORE* store) const;
};
// One reference to a store.
using StorePtr = std::unique_ptr<X509_STORE, StoreRelease>;

// The store with the system's roots (platform/system_roots.h) plus, when extraCaFile is not
// empty, the certificates in that file, verifying with the given X509_V_FLAG_* flags. Built on
// first use and again whenever the system's bundle, the file's name or its state change, or the
// flags differ; a handshake still holding the previous store keeps it alive. The caller owns a
// reference. Null only when no store could be made.
StorePtr Shared(const std::string& extraCaFile, unsigned long verifyFlags);

// Builds a store from scratch, bypassing the cache (for measuring what the cache saves).
StorePtr BuildUncached(const std::string& extraCaFile, unsigned long verifyFlags);

// How many certificates the store holds.
int CertificateCount(X509_STORE* store);

}  // namespace trust_store
