#pragma once
// Certificate authorities and code-signing certificates made on the spot with the openssl
// command, and programs signed with them by osslsigncode: the signed fixtures of the tests.
#include <string>
#include <vector>

namespace platform_test {

struct Identity {
    std::string cert;  // PEM file
    std::string key;   // PEM file
};

class SigningLab {
  public:
    // Everything is written below folder, which must exist.
    explicit SigningLab(std::string folder) : folder_(std::move(folder)) {}

    // A self-signed root.
    Identity MakeCa(const std::string& name);
    // A certificate issued by issuer with the given X.509 v3 extension lines (openssl's
    // extension-file syntax, one per line), e.g. "extendedKeyUsage=codeSigning".
    Identity Issue(const std::string& name, const Identity& issuer,
                   const std::vector<std::string>& extensions);
    // An end certificate fit for signing programs.
    Identity MakeCodeSigner(const std::string& name, const Identity& issuer);

    // Signs in into out with signer's key; chain holds the certificates to embed after the
    // signer's own. digest is osslsigncode's name for it (sha1, sha256, ...). True on success.
    bool Sign(const std::string& in, const std::string& out, const Identity& signer,
              const std::string& digest = "sha256", const std::vector<std::string>& chain = {});

    // A PEM file holding the given certificates, for use as trust anchors.
    std::string Bundle(const std::string& name, const std::vector<std::string>& certs);

  private:
    std::string Path(const std::string& name) const { return folder_ + "/" + name; }
    bool Run(const std::string& command) const;

    std::string folder_;
    int serial_ = 0;
};

}  // namespace platform_test
