#pragma once
// One parsed certificate store for every HTTPS request of the process. Parsing the system
// bundle costs tens of milliseconds under OpenSSL 3; a fresh easy handle per request would pay
// that each time, so the parsed store is built once and handed to each TLS context instead.
// What is verified does not change: libcurl still checks the chain and the host name.
#include <string>

typedef struct x509_store_st X509_STORE;

namespace trust_store {

// The system's default store plus, when extraCaFile is not empty, the certificates in that file.
// The result carries a reference of its own for the caller (release with X509_STORE_free);
// null when no store could be built. Built once per distinct extraCaFile.
X509_STORE* Acquire(const std::string& extraCaFile);

// Builds a store from scratch, bypassing the cache (for measuring what the cache saves).
X509_STORE* BuildUncached(const std::string& extraCaFile);

}  // namespace trust_store
