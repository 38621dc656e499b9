// The signature check of a downloaded program is one pass of SHA-256 over the file plus the
// PKCS#7 and certificate work; this compares it with SHA-256 alone over the same bytes in
// memory, the floor for any check that reads the whole file.
//   bench_platform_signature --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <map>
#include <memory>

#include "platform/program_signature.h"
#include "platform/text.h"
#include "tests/platform/pe_fixture.h"
#include "tests/platform/scratch_folder.h"
#include "tests/platform/signing_lab.h"

namespace {

using platform_test::ScratchFolder;
using platform_test::SigningLab;

// Signed programs of each size, made once with a root of their own.
struct Programs {
    ScratchFolder dir;
    SigningLab lab{dir.Path().string()};
    platform_test::Identity root = lab.MakeCa("Bench Root");
    platform_test::Identity signer = lab.MakeCodeSigner("Bench Signer", root);
    std::map<int64_t, std::string> signedBySize;

    const std::string& Signed(int64_t size) {
        auto& path = signedBySize[size];
        if (path.empty()) {
            std::string bytes = platform_test::MakePeFixture(false).bytes;
            bytes.resize(static_cast<size_t>(size), '\x5A');  // data after the section
            const std::string input = dir / ("in" + std::to_string(size) + ".exe");
            platform_test::WriteFile(input, bytes);
            path = dir / ("signed" + std::to_string(size) + ".exe");
            lab.Sign(input, path, signer);
        }
        return path;
    }
};

Programs& Shared() {
    static Programs programs;
    return programs;
}

void BM_VerifyProgramSignature(benchmark::State& state) {
    Programs& programs = Shared();
    const std::u16string path = platform::Utf8ToUtf16(programs.Signed(state.range(0)));
    for (auto _ : state) {
        if (!platform::VerifyProgramSignature(path, programs.root.cert)) {
            state.SkipWithError("the signed program did not verify");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_Sha256OverMemory(benchmark::State& state) {
    const std::string bytes(static_cast<size_t>(state.range(0)), '\x5A');
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    for (auto _ : state) {
        EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_VerifyProgramSignature)
    ->Arg(4 << 10)
    ->Arg(4 << 20)
    ->Arg(64 << 20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sha256OverMemory)
    ->Arg(4 << 10)
    ->Arg(4 << 20)
    ->Arg(64 << 20)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
