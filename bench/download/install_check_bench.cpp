// What a task does with a whole file list around its transfers, on an installed folder of
// 20,000 small files in 200 folders (page cache warm): the look at every file before Finished,
// the sweep of every listed folder for killed runs' leftovers, and the record of what a fresh
// install made (every file written through the writer into an empty folder, with and without
// the record).
//
//   bench_download_install_check [--benchmark_filter=...]   (files: KELVANE_BENCH_CHECK_FILES)
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "download/install_record.h"
#include "download/listed_files.h"
#include "platform/tree_file.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kFilesPerFolder = 100;

size_t FileCount() {
    const char* files = std::getenv("KELVANE_BENCH_CHECK_FILES");
    return files != nullptr ? std::strtoul(files, nullptr, 10) : 20000;
}

std::string FreshFolder(const char* stem) {
    std::string pattern = (fs::temp_directory_path() / (std::string(stem) + "-XXXXXX")).string();
    return ::mkdtemp(pattern.data());
}

FileEntryList ListFor(const std::string& folder) {
    FileEntryList listed;
    for (size_t n = 0; n < FileCount(); ++n) {
        FileEntry e;
        e.gameId = 28238;
        e.installDir = folder;
        e.path = "game/folder" + std::to_string(n / kFilesPerFolder) + "/file" + std::to_string(n) +
                 ".dat";
        e.fileSize = 100 + n % 1000;
        listed.Add(e);
    }
    return listed;
}

struct Installed {
    std::string folder = FreshFolder("kelvane-check");
    FileEntryList listed = ListFor(folder);

    Installed() {
        for (const FileEntry& e : listed) {
            fs::create_directories(fs::path(folder + "/" + e.path).parent_path());
            std::ofstream(folder + "/" + e.path, std::ios::binary) << std::string(e.fileSize, 'x');
        }
    }
    ~Installed() { fs::remove_all(folder); }
};

Installed& Folder() {
    static Installed installed;
    return installed;
}

void BM_CheckEveryListedFile(benchmark::State& state) {
    Installed& installed = Folder();
    for (auto _ : state) {
        if (!FindFilesNotInPlace(installed.listed).empty())
            state.SkipWithError("a file was not in place");
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * installed.listed.size()));
}
BENCHMARK(BM_CheckEveryListedFile)->Unit(benchmark::kMillisecond)->MinTime(3);

void BM_SweepEveryListedFolder(benchmark::State& state) {
    Installed& installed = Folder();
    for (auto _ : state) benchmark::DoNotOptimize(SweepAbandonedPartFiles(installed.listed));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * installed.listed.size()));
}
BENCHMARK(BM_SweepEveryListedFolder)->Unit(benchmark::kMillisecond)->MinTime(3);

// A fresh install's writes, each file through its own writer, with the record or without.
void BM_WriteFreshInstall(benchmark::State& state) {
    const bool recorded = state.range(0) != 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string folder = FreshFolder("kelvane-write");
        const FileEntryList listed = ListFor(folder);
        CInstallRecord record;
        const std::string bytes(100, 'x');
        state.ResumeTiming();
        for (const FileEntry& e : listed) {
            platform::TreeFileWriter writer;
            if (recorded) writer.SetJournal(&record);
            std::string error;
            if (writer.Open(e.installDir, e.path, error) !=
                    platform::TreeFileWriter::OpenResult::Opened ||
                !writer.Write(bytes.data(), bytes.size()) || !writer.Commit(error)) {
                state.SkipWithError("a write failed");
            }
        }
        state.PauseTiming();
        fs::remove_all(folder);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * FileCount()));
}
BENCHMARK(BM_WriteFreshInstall)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(5);

}  // namespace

BENCHMARK_MAIN();
