#pragma once
// The trusted certificates for every HTTPS request of the process, parsed once. Parsing the
// system bundle costs tens of milliseconds under OpenSSL 3; a fresh easy handle per request
// would pay that each time. Each TLS context still gets a store of its own (libcurl sets its
// verification flags on it), filled with the shared, already parsed certificates; what is
// verified does not change: libcurl still checks the chain and the host name.
#include <memory>
#include <string>

typedef struct x509_store_st X509_STORE;

namespace trust_store {

class ParsedCertificates;

// The system's default certificates plus, when extraCaFile is not empty, those in that file.
// Parsed on first use and again whenever either file's name or state changes (a bundle that
// appears, is rewritten or replaced later). Never null.
std::shared_ptr<const ParsedCertificates> Shared(const std::string& extraCaFile);

// Parses from scratch, bypassing the cache (for measuring what the cache saves).
std::shared_ptr<const ParsedCertificates> ParseUncached(const std::string& extraCaFile);

// Adds the certificates to a TLS context's own store, and the system's hashed certificate
// folder as a fallback lookup, as the default trust set would have. False when the store
// could not take them.
bool FillStore(X509_STORE* target, const ParsedCertificates& certificates);

// How many certificates were parsed.
int CertificateCount(const ParsedCertificates& certificates);

}  // namespace trust_store
