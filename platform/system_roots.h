#pragma once
// The roots this system trusts for TLS servers, where the system keeps them. Linux: the bundle
// file and the hashed folder of the system's OpenSSL. Windows: the system's "ROOT" certificate
// store, read through CryptoAPI; never a path compiled into OpenSSL and never OpenSSL's
// SSL_CERT_FILE or SSL_CERT_DIR, which name places an ordinary user can write to.
#include <optional>

#include "platform/file_system.h"

typedef struct x509_store_st X509_STORE;

namespace platform {

// What tells one state of the system's roots from another, cheap enough to ask before every
// TLS handshake. Linux: the state of the bundle file (a bundle that appears, is rewritten or
// replaced counts as new). Windows: always the same; the store is read once per process.
struct SystemRootsState {
    std::optional<FileStamp> bundle;
    bool operator==(const SystemRootsState&) const = default;
};

SystemRootsState CurrentSystemRootsState();

// Adds the system's roots to the store. Linux: the bundle's certificates, and the hashed folder
// as a lookup for certificates found only there. Windows: each certificate of the "ROOT" store
// that the system lets vouch for servers (none marked for other uses only, none it distrusts).
void AddSystemRoots(X509_STORE* store);

}  // namespace platform
