#include "tests/platform/signing_lab.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "tests/platform/scratch_folder.h"

namespace platform_test {
namespace {

// Test folders are made by mkdtemp, so single quotes never occur in the paths.
std::string Q(const std::string& path) {
    return "'" + path + "'";
}

}  // namespace

bool SigningLab::Run(const std::string& command) const {
    const std::string log = Path("commands.log");
    const int status = std::system((command + " >>" + Q(log) + " 2>&1").c_str());
    if (status != 0) std::fprintf(stderr, "failed: %s\n%s", command.c_str(), ReadFile(log).c_str());
    return status == 0;
}

Identity SigningLab::MakeCa(const std::string& name) {
    Identity ca{Path(name + ".pem"), Path(name + ".key")};
    Run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 30"
        " -subj " +
        Q("/CN=" + name) + " -keyout " + Q(ca.key) + " -out " + Q(ca.cert) +
        " -addext 'basicConstraints=critical,CA:TRUE'"
        " -addext 'keyUsage=critical,keyCertSign,cRLSign'");
    return ca;
}

Identity SigningLab::Issue(const std::string& name, const Identity& issuer,
                           const std::vector<std::string>& extensions) {
    Identity id{Path(name + ".pem"), Path(name + ".key")};
    const std::string csr = Path(name + ".csr");
    const std::string ext = Path(name + ".ext");
    std::string lines;
    for (const std::string& e : extensions) lines += e + "\n";
    WriteFile(ext, lines);
    Run("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj " +
        Q("/CN=" + name) + " -keyout " + Q(id.key) + " -out " + Q(csr));
    Run("openssl x509 -req -days 30 -set_serial 0x" + std::to_string(++serial_) + " -in " + Q(csr) +
        " -CA " + Q(issuer.cert) + " -CAkey " + Q(issuer.key) + " -extfile " + Q(ext) + " -out " +
        Q(id.cert));
    return id;
}

Identity SigningLab::MakeCodeSigner(const std::string& name, const Identity& issuer) {
    return Issue(name, issuer,
                 {"basicConstraints=CA:FALSE", "keyUsage=critical,digitalSignature",
                  "extendedKeyUsage=codeSigning"});
}

bool SigningLab::Sign(const std::string& in, const std::string& out, const Identity& signer,
                      const std::string& digest, const std::vector<std::string>& chain) {
    std::vector<std::string> certs{signer.cert};
    certs.insert(certs.end(), chain.begin(), chain.end());
    const std::string bundle = Bundle(signer.key + ".chain", certs);
    std::remove(out.c_str());
    return Run("osslsigncode sign -h " + digest + " -certs " + Q(bundle) + " -key " +
               Q(signer.key) + " -in " + Q(in) + " -out " + Q(out));
}

std::string SigningLab::Bundle(const std::string& name, const std::vector<std::string>& certs) {
    std::string pem;
    for (const std::string& c : certs) pem += ReadFile(c);
    const std::string path = name.find('/') == std::string::npos ? Path(name) : name;
    WriteFile(path, pem);
    return path;
}

}  // namespace platform_test
