#pragma once
// What the install-step tests change outside their install folder, kept to the test: the
// per-user registry, and the roots the program-signature check trusts. One implementation per
// system (posix/install_fixture.cpp, win/install_fixture.cpp), chosen by CMake.
#include <string>

namespace download_test {

// The per-user registry of this process, apart from every other test's for the object's
// lifetime: tests that run side by side write the same keys with their own folders in them.
class PrivateUserRegistry {
  public:
    PrivateUserRegistry();
    ~PrivateUserRegistry();
    PrivateUserRegistry(const PrivateUserRegistry&) = delete;
    PrivateUserRegistry& operator=(const PrivateUserRegistry&) = delete;

  private:
    std::string place;  // the folder or key that stands in for the user's store
};

// Program signatures are trusted under the root in pemFile, and only under it, for the
// object's lifetime.
class TrustedSigningRoot {
  public:
    explicit TrustedSigningRoot(const std::string& pemFile);
    ~TrustedSigningRoot();
    TrustedSigningRoot(const TrustedSigningRoot&) = delete;
    TrustedSigningRoot& operator=(const TrustedSigningRoot&) = delete;

  private:
    std::string der;  // the root as imported into the system's store, where there is one
};

}  // namespace download_test
