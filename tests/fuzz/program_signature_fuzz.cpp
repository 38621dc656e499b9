// The signature check of a downloaded program, fed the bytes as a file: any file, however
// malformed, gives an answer. The trust anchor is the throwaway CA that signed the seeds, so
// mutations of a validly signed program reach the digest and chain checks. The seeds are
// tools/demo/signed_pe.py programs, signed with osslsigncode (SHA-256 and SHA-1) by a signer
// under that CA; both certificates run for a hundred years, and their keys were not kept.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "fuzz_check.h"
#include "platform/program_signature.h"

namespace {

const std::string& InputPath() {
    static const std::string path = [] {
        const char* dir = std::getenv("TMPDIR");
        return std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") +
               "/kelvane-fuzz-program-" + std::to_string(::getpid()) + ".exe";
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::FILE* file = std::fopen(InputPath().c_str(), "wb");
    FUZZ_CHECK(file != nullptr);
    FUZZ_CHECK(std::fwrite(data, 1, size, file) == size);
    FUZZ_CHECK(std::fclose(file) == 0);
    std::u16string path(InputPath().begin(), InputPath().end());
    (void)platform::VerifyProgramSignature(path, KELVANE_FUZZ_SIGNING_ANCHOR);
    // Removed every time: libFuzzer ends without running static destructors.
    std::remove(InputPath().c_str());
    return 0;
}
