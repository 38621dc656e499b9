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

    // A self-signed root, valid for 30 days from now or from notBefore to notAfter.
    Identity MakeCa(const std::string& name, const std::string& notBefore = {},
                    const std::string& notAfter = {});
    // A certificate issued by issuer with the given X.509 v3 extension lines (openssl's
    // extension-file syntax, one per line), e.g. "extendedKeyUsage=codeSigning". It is valid
    // for 30 days from now, or from notBefore to notAfter (YYYYMMDDHHMMSSZ) when given.
    Identity Issue(const std::string& name, const Identity& issuer,
                   const std::vector<std::string>& extensions, const std::string& notBefore = {},
                   const std::string& notAfter = {});
    // An end certificate fit for signing programs.
    Identity MakeCodeSigner(const std::string& name, const Identity& issuer,
                            const std::string& notBefore = {}, const std::string& notAfter = {});
    // An end certificate fit for time stamps.
    Identity MakeTimestampAuthority(const std::string& name, const Identity& issuer,
                                    const std::string& notBefore = {},
                                    const std::string& notAfter = {});

    struct SignOptions {
        std::string digest = "sha256";   // osslsigncode's name: sha1, sha256, ...
        std::vector<std::string> chain;  // certificates embedded after the signer's own
        const Identity* timestampAuthority = nullptr;  // adds an RFC 3161 time stamp
        std::vector<std::string> timestampChain;       // embedded after the authority's own
        long long timestampTime = 0;                   // Unix time stamped; 0: now
    };
    // Signs in into out with signer's key. True on success.
    bool Sign(const std::string& in, const std::string& out, const Identity& signer,
              const SignOptions& options);
    bool Sign(const std::string& in, const std::string& out, const Identity& signer) {
        return Sign(in, out, signer, SignOptions{});
    }

    // A PEM file holding the given certificates, for use as trust anchors.
    std::string Bundle(const std::string& name, const std::vector<std::string>& certs);

  private:
    std::string Path(const std::string& name) const { return folder_ + "/" + name; }
    bool Run(const std::string& command) const;
    // openssl's ca command, the only one that sets arbitrary validity dates; issuer null
    // signs the request with its own key.
    void IssueWithDates(const std::string& csr, const Identity& subject, const Identity* issuer,
                        const std::string& extensionFile, const std::string& notBefore,
                        const std::string& notAfter);

    std::string folder_;
    int serial_ = 0;
};

}  // namespace platform_test
