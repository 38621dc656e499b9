#include "support/md5.h"

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

namespace {

// Fetched once: an implicit fetch on every call costs more than hashing a URL path.
const EVP_MD* Md5Algorithm() {
    static EVP_MD* fetched = EVP_MD_fetch(nullptr, "MD5", nullptr);
    return fetched != nullptr ? fetched : EVP_md5();
}

}  // namespace

std::string Md5Hex(std::string bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE] = {};
    unsigned int length = 0;
    // EVP_Digest wipes its context when done, so no digest state outlives the call.
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, Md5Algorithm(), nullptr) != 1 ||
        length != 16) {
        // Only an allocation failure inside OpenSSL gets here; no partial digest is handed out.
        throw std::bad_alloc();
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex(32, '0');
    for (unsigned int i = 0; i < 16; ++i) {
        hex[2 * i] = kDigits[digest[i] >> 4];
        hex[2 * i + 1] = kDigits[digest[i] & 0x0f];
    }
    return hex;
}
