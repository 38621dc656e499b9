// Made with the demo's own signing tool in a private folder, removed when the process ends.
#include "tests/ui/signed_programs.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <string>

namespace fs = std::filesystem;

namespace ui_test {
namespace {

struct MadeFolder {
    fs::path folder;
    SignedPrograms programs;
    ~MadeFolder() {
        std::error_code ignored;
        // With an error_code a failed removal is dropped; an exception leaving a destructor would
        // end the process.
        fs::remove_all(folder, ignored);
    }
};

}  // namespace

const SignedPrograms& Signed() {
    static const MadeFolder made = [] {
        char pattern[] = "/tmp/kelvane-sign-XXXXXX";
        // mkdtemp fills in the X's in place, so the pattern is a writable array and holds the
        // folder's real name afterwards.
        MadeFolder m{::mkdtemp(pattern) != nullptr ? fs::path(pattern) : fs::path(), {}};
        const std::string tool = std::string(KELVANE_SOURCE_DIR) + "/tools/demo/signed_pe.py";
        const std::string dir = m.folder.string();
        EXPECT_EQ(std::system(("python3 " + tool + " ca " + dir + "/ca").c_str()), 0);
        // Needs the CA folder made by the step before.
        EXPECT_EQ(std::system(("python3 " + tool + " program " + dir +
                               "/signed.exe launcher --sign " + dir + "/ca")
                                  .c_str()),
                  0);
        EXPECT_EQ(
            std::system(("python3 " + tool + " program " + dir + "/unsigned.exe launcher").c_str()),
            0);
        // The system's own CA bundle serves as the foreign anchors: it does not hold the CA just
        // made.
        m.programs = {m.folder / "signed.exe", m.folder / "unsigned.exe",
                      m.folder / "ca" / "ca.pem", "/etc/ssl/certs/ca-certificates.crt"};
        return m;
    }();
    // Outside the initializer, so each later call fails its test too; the checks inside report
    // only once.
    EXPECT_FALSE(made.folder.empty()) << "no folder for the signed programs";
    return made.programs;
}

}  // namespace ui_test
