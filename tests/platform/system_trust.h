#pragma once
// What the system's signature check asks of the test's throwaway certificates: on Windows it
// asks the system's Root store in any case (a named anchors file only narrows it), elsewhere
// only the anchors it is given; and the key type it verifies.
#include <string>

namespace platform_test {

// The key type of the test's certificates, as openssl req's -newkey takes it, and the bytes
// that open the signer's public key in its certificate (for tests that damage it): P-256; RSA
// in the Windows build, whose tests run under Wine, and Wine's crypt32 verifies no ECDSA
// signature.
struct TestKeyKind {
    std::string newKey;
    std::string publicKeyStart;
};
const TestKeyKind& TestKey();

// True where the system's check asks its own store, which then holds the test's roots.
bool SystemStoreHoldsTestRoots();

// Puts the CA certificate (a PEM file) into the system's store where the system's check asks
// it; elsewhere does nothing. True when that went as it should.
bool TrustInSystemStore(const std::string& caPem);

}  // namespace platform_test
