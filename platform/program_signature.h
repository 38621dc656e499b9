#pragma once
// Checks the Authenticode signature of a Windows program file before it is started: the file's
// image digest must match the one that was signed, the signature must verify, and the signer
// must chain, for code signing, to a trusted root. On Windows the system judges (WinVerifyTrust,
// then the signer's chain status, which WinVerifyTrust alone does not weigh everywhere);
// elsewhere the check is done here with OpenSSL.
#include <string>

namespace platform {

// True only for a well-formed PE file whose signature and certificate chain are valid. The
// chain is judged at the time an RFC 3161 time stamp vouches for, when the signature carries
// one that verifies (a time stamp that does not verify rejects the file), else now. The
// trust anchors are the PEM file named by KELVANE_CODESIGN_CA (the codesign CA setting) when
// it is set, else the system's CA store. Any fault in the file, however malformed, gives false.
bool VerifyProgramSignature(const std::u16string& path);

// The same check against the CA certificates in trustAnchorsPem (a PEM file); an empty name
// means the system's CA store. On Windows the chain must still be trusted by the system, and
// its root must also be one of the file's certificates.
bool VerifyProgramSignature(const std::u16string& path, const std::string& trustAnchorsPem);

}  // namespace platform
