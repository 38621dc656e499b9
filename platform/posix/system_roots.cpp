#include "platform/system_roots.h"

#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

namespace platform {

SystemRootsState CurrentSystemRootsState() {
    SystemRootsState state;
    state.bundle = StampOfFile(X509_get_default_cert_file());
    return state;
}

void AddSystemRoots(X509_STORE* store) {
    // The bundle file, the same one libcurl would read for each handle; a missing one adds
    // nothing.
    X509_STORE_load_file(store, X509_get_default_cert_file());
    // Certificates present only in the hashed folder are still found, looked up on demand.
    if (X509_LOOKUP* folder = X509_STORE_add_lookup(store, X509_LOOKUP_hash_dir()))
        X509_LOOKUP_add_dir(folder, nullptr, X509_FILETYPE_DEFAULT);
}

}  // namespace platform
