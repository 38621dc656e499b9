/*
 * Builds certificates and signed programs by composing openssl and osslsigncode command lines and
 * running them through the shell. The steps hand keys, requests, certificates and bundles to each
 * other as files in the lab's folder, named after the identity, so reusing a name writes to the
 * same files. An issuer must therefore exist before what it issues, and a signer before its files
 * are used to sign. Passing notBefore switches from the short openssl route to its ca command,
 * whose database stays in the folder and is shared by later dated certificates.
 */
#include "tests/platform/signing_lab.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/platform/scratch_folder.h"
#include "tests/platform/shell_command.h"
#include "tests/platform/system_trust.h"

namespace platform_test {
namespace {

// A path of this process quoted for the shell, in the shell's name for it. Test folders are
// scratch folders of random digits, so single quotes never occur in the paths.
std::string Q(const std::string& path) {
    return "'" + ShellName(path) + "'";
}

}  // namespace

// Output of successive commands accumulates in one log, so what is printed on failure also
// includes the output of earlier commands, with the failing one's at the end.
bool SigningLab::Run(const std::string& command) const {
    const std::string log = Path("commands.log");
    const bool ran = RunShellCommand(command + " >>" + Q(log) + " 2>&1");
    if (!ran) std::fprintf(stderr, "failed: %s\n%s", command.c_str(), ReadFile(log).c_str());
    return ran;
}

Identity SigningLab::MakeCa(const std::string& name, const std::string& notBefore,
                            const std::string& notAfter) {
    Identity ca{Path(name + ".pem"), Path(name + ".key")};
    // An empty notBefore alone selects the 30-day route; notAfter is then ignored. A caller who
    // wants fixed dates must pass both.
    if (notBefore.empty()) {
        Run("openssl req -x509 -newkey " + TestKey().newKey + " -nodes -days 30 -subj " +
            Q("/CN=" + name) + " -keyout " + Q(ca.key) + " -out " + Q(ca.cert) +
            " -addext 'basicConstraints=critical,CA:TRUE'"
            " -addext 'keyUsage=critical,keyCertSign,cRLSign'");
        return ca;
    }
    const std::string csr = Path(name + ".csr");
    const std::string ext = Path(name + ".ext");
    WriteFile(ext, "basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n");
    Run("openssl req -newkey " + TestKey().newKey + " -nodes -subj " + Q("/CN=" + name) +
        " -keyout " + Q(ca.key) + " -out " + Q(csr));
    IssueWithDates(csr, ca, nullptr, ext, notBefore, notAfter);
    return ca;
}

void SigningLab::IssueWithDates(const std::string& csr, const Identity& subject,
                                const Identity* issuer, const std::string& extensionFile,
                                const std::string& notBefore, const std::string& notAfter) {
    const std::string db = Path("ca-db");
    const std::string config = db + "/ca.cnf";
    // The config is written last, so its presence means the index, serial file and new-certificate
    // folder are already set up. Later calls must keep them, because openssl records issued
    // certificates and the next serial there. The serial file is hexadecimal: numbering starts at
    // 0x1000, or 4096, well above the first values of serial_, which counts from 1.
    if (!std::filesystem::exists(config)) {
        std::filesystem::create_directories(db + "/new");
        WriteFile(db + "/index.txt", "");
        WriteFile(db + "/serial", "1000\n");
        // openssl reads these names itself.
        const std::string shellDb = ShellName(db);
        // With unique_subject off, the same common name can be issued again from this database.
        // The policy demands only a common name, which is all the requests carry.
        WriteFile(config, "[ca]\ndefault_ca = lab\n[lab]\ndatabase = " + shellDb +
                              "/index.txt\nnew_certs_dir = " + shellDb +
                              "/new\nserial = " + shellDb +
                              "/serial\npolicy = any\ndefault_md = sha256\nunique_subject = no\n"
                              "[any]\ncommonName = supplied\n");
    }
    // For -selfsign the key must be the one that signed the request, hence the subject's own key.
    const std::string signing = issuer != nullptr
                                    ? " -cert " + Q(issuer->cert) + " -keyfile " + Q(issuer->key)
                                    : " -selfsign -keyfile " + Q(subject.key);
    // -batch suppresses the confirmation prompts, which would stall a test. -notext keeps the
    // readable dump out of the certificate file, leaving plain PEM for Bundle to concatenate.
    Run("openssl ca -batch -notext -config " + Q(config) + " -startdate " + notBefore +
        " -enddate " + notAfter + signing + " -extfile " + Q(extensionFile) + " -in " + Q(csr) +
        " -out " + Q(subject.cert));
}

Identity SigningLab::Issue(const std::string& name, const Identity& issuer,
                           const std::vector<std::string>& extensions, const std::string& notBefore,
                           const std::string& notAfter) {
    Identity id{Path(name + ".pem"), Path(name + ".key")};
    const std::string csr = Path(name + ".csr");
    const std::string ext = Path(name + ".ext");
    std::string lines;
    for (const std::string& e : extensions) lines += e + "\n";
    WriteFile(ext, lines);
    Run("openssl req -newkey " + TestKey().newKey + " -nodes -subj " + Q("/CN=" + name) +
        " -keyout " + Q(id.key) + " -out " + Q(csr));
    if (notBefore.empty()) {
        Run("openssl x509 -req -days 30 -set_serial " + std::to_string(++serial_) + " -in " +
            Q(csr) + " -CA " + Q(issuer.cert) + " -CAkey " + Q(issuer.key) + " -extfile " + Q(ext) +
            " -out " + Q(id.cert));
        return id;
    }
    IssueWithDates(csr, id, &issuer, ext, notBefore, notAfter);
    return id;
}

Identity SigningLab::MakeCodeSigner(const std::string& name, const Identity& issuer,
                                    const std::string& notBefore, const std::string& notAfter) {
    return Issue(name, issuer,
                 {"basicConstraints=CA:FALSE", "keyUsage=critical,digitalSignature",
                  "extendedKeyUsage=codeSigning"},
                 notBefore, notAfter);
}

// Unlike in MakeCodeSigner, the extended key usage is critical, as RFC 3161 requires of a
// time-stamping certificate.
Identity SigningLab::MakeTimestampAuthority(const std::string& name, const Identity& issuer,
                                            const std::string& notBefore,
                                            const std::string& notAfter) {
    return Issue(name, issuer,
                 {"basicConstraints=CA:FALSE", "keyUsage=critical,digitalSignature",
                  "extendedKeyUsage=critical,timeStamping"},
                 notBefore, notAfter);
}

bool SigningLab::Sign(const std::string& in, const std::string& out, const Identity& signer,
                      const SignOptions& options) {
    std::vector<std::string> certs{signer.cert};
    certs.insert(certs.end(), options.chain.begin(), options.chain.end());
    // The key path contains a slash, so Bundle uses it as it is: "lab/a.key" gives
    // "lab/a.key.chain".
    const std::string bundle = Bundle(signer.key + ".chain", certs);
    std::string command = "osslsigncode sign -h " + options.digest + " -certs " + Q(bundle) +
                          " -key " + Q(signer.key);
    // Without an authority, timestampChain and timestampTime have no effect.
    if (const Identity* tsa = options.timestampAuthority) {
        std::vector<std::string> tsaCerts{tsa->cert};
        tsaCerts.insert(tsaCerts.end(), options.timestampChain.begin(),
                        options.timestampChain.end());
        command +=
            " -TSA-certs " + Q(Bundle(tsa->key + ".chain", tsaCerts)) + " -TSA-key " + Q(tsa->key);
        if (options.timestampTime != 0) {
            command += " -TSA-time " + std::to_string(options.timestampTime);
        }
    }
    std::error_code ignored;
    // Clearing out first means an earlier result can't pass for this one. It also means in and out
    // must be different files, since in is read only afterwards. The error_code overload reports
    // failure without throwing.
    std::filesystem::remove(std::filesystem::u8path(out), ignored);
    return Run(command + " -in " + Q(in) + " -out " + Q(out));
}

std::string SigningLab::Bundle(const std::string& name, const std::vector<std::string>& certs) {
    std::string pem;
    for (const std::string& c : certs) pem += ReadFile(c);
    // A bare name such as "roots.pem" lands in the lab's folder; a name with a slash anywhere is
    // taken as a complete path.
    const std::string path = name.find('/') == std::string::npos ? Path(name) : name;
    WriteFile(path, pem);
    return path;
}

}  // namespace platform_test
