// The skip check over an installed folder (page cache warm) against zlib's crc32 over memory,
// and the check's block size.
//
//   bench_download_skip_check [--benchmark_filter=...]   (folder size: KELVANE_BENCH_SKIP_MIB)
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "download/intact_file.h"

namespace fs = std::filesystem;

namespace {

// In MiB, so `kFileMib << 20` is 67108864 bytes. It sizes each test file and also the buffer of
// the in-memory baseline.
constexpr size_t kFileMib = 64;

// Writes its files on construction and removes the whole folder on destruction. Hold it by
// reference: the destructor of a copy would delete the folder that the original still describes.
struct Installed {
    std::string folder;
    std::vector<FileEntry> entries;
    uint64_t bytes = 0;

    Installed() {
        const char* mib = std::getenv("KELVANE_BENCH_SKIP_MIB");
        // The total is rounded up to whole files: 100 gives two files (128 MiB), the default 1024
        // gives sixteen, and 0 or text without a number gives none.
        const size_t total = mib != nullptr ? std::strtoul(mib, nullptr, 10) : 1024;
        std::string pattern = (fs::temp_directory_path() / "kelvane-skip-XXXXXX").string();
        // mkdtemp replaces the X's in place, so it needs the writable buffer of `pattern`.
        folder = ::mkdtemp(pattern.data());
        std::string data(kFileMib << 20, '\0');
        for (size_t n = 0; n * kFileMib < total; ++n) {
            // The product is taken before the shift. The shift depends on `n % 7`, so files 0 and
            // 7 hold the same bytes.
            for (size_t i = 0; i < data.size(); ++i)
                data[i] = static_cast<char>(i * 2654435761u >> (n % 7));
            FileEntry e;
            e.installDir = folder;
            e.path = "game/pak" + std::to_string(n) + ".bin";
            e.fileSize = data.size();
            // Eight hex digits and the terminating zero; `%08lx` keeps leading zeros, so the text
            // is always eight long.
            char crc[9];
            std::snprintf(crc, sizeof crc, "%08lx",
                          crc32_z(0, reinterpret_cast<const Bytef*>(data.data()), data.size()));
            e.crc = crc;
            fs::create_directories(folder + "/game");
            // The temporary stream is destroyed at the end of the statement, which flushes and
            // closes the file before anything reads it.
            std::ofstream(folder + "/" + e.path, std::ios::binary) << data;
            entries.push_back(e);
            bytes += data.size();
        }
    }
    ~Installed() { fs::remove_all(folder); }
};

// The folder is built on the first call and shared by the benchmarks that call this. They call it
// ahead of their timed loop, so writing the files is not measured.
Installed& Folder() {
    static Installed installed;
    return installed;
}

void BM_SkipCheckInstalledFolder(benchmark::State& state) {
    Installed& installed = Folder();
    for (auto _ : state) {
        for (const FileEntry& e : installed.entries) {
            // A file that fails the check may not have been read whole, which would make the byte
            // rate meaningless, hence the error.
            if (!IsFileIntact(e)) state.SkipWithError("a file did not check out");
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * installed.bytes));
}
BENCHMARK(BM_SkipCheckInstalledFolder)->Unit(benchmark::kMillisecond)->MinTime(3);

// The argument is the block size in KiB: 64 becomes 65536 bytes.
void BM_FileCrcBlockSize(benchmark::State& state) {
    Installed& installed = Folder();
    const size_t block = static_cast<size_t>(state.range(0)) * 1024;
    for (auto _ : state) {
        for (const FileEntry& e : installed.entries) {
            benchmark::DoNotOptimize(FileCrc32(e.installDir + "/" + e.path, block));
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * installed.bytes));
}
BENCHMARK(BM_FileCrcBlockSize)
    ->Arg(64)
    ->Arg(256)
    ->Arg(1024)
    ->Arg(4096)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2);

// One iteration covers 64 MiB here but the whole folder above, so compare the byte rates and not
// the times.
void BM_ZlibCrc32Memory(benchmark::State& state) {
    std::string data(kFileMib << 20, '\x5a');
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            crc32_z(0, reinterpret_cast<const Bytef*>(data.data()), data.size()));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_ZlibCrc32Memory)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace

BENCHMARK_MAIN();
