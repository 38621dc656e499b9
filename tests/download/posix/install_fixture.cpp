// The registry stand-in lives under XDG_CONFIG_HOME, and the signature check reads its roots
// from KELVANE_CODESIGN_CA alone.
#include "tests/download/install_fixture.h"

#include <filesystem>

#include "tests/support_server/test_server.h"

namespace download_test {

PrivateUserRegistry::PrivateUserRegistry() : place(kelvane_test::MakeTempDir("kelvane-registry")) {
    kelvane_test::SetEnvironment("XDG_CONFIG_HOME", place);
}

PrivateUserRegistry::~PrivateUserRegistry() {
    kelvane_test::UnsetEnvironment("XDG_CONFIG_HOME");
    std::error_code ec;
    std::filesystem::remove_all(place, ec);
}

TrustedSigningRoot::TrustedSigningRoot(const std::string& pemFile) {
    kelvane_test::SetEnvironment("KELVANE_CODESIGN_CA", pemFile);
}

TrustedSigningRoot::~TrustedSigningRoot() {
    kelvane_test::UnsetEnvironment("KELVANE_CODESIGN_CA");
}

}  // namespace download_test
