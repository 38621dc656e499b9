#include "tests/platform/system_trust.h"

namespace platform_test {

const TestKeyKind& TestKey() {
    using namespace std::string_literals;
    // id-ecPublicKey, prime256v1, then the BIT STRING of an uncompressed point.
    static const TestKeyKind kind{"ec -pkeyopt ec_paramgen_curve:prime256v1",
                                  "\x06\x08\x2A\x86\x48\xCE\x3D\x03\x01\x07\x03\x42\x00\x04"s};
    return kind;
}

bool SystemStoreHoldsTestRoots() {
    return false;
}

bool TrustInSystemStore(const std::string&) {
    return true;  // the system's store stays as it is: no test root may be trusted there
}

}  // namespace platform_test
