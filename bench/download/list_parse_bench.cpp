// Peak memory of reading one large file list, against the list's size: ParseFileList as the
// engine runs it, or with --tree jsoncpp's whole tree of the list as the engine read it before.
//
//   bench_download_list_parse [--shape paths|typical|empty] [--mib N] [--tree] [--task]
//
// One list per process, so that the process's peak is the parse's: the list text is made first
// (in one block of its exact size), then read. "peak" is the highest memory the process held
// during the whole run less what it held before the text was made, so it includes the text.
// --mib gives the list's size (default 64, the bound of a file list; the list is the most whole
// elements that fit). --task follows the list on the download task's way after the parse: the
// text let go, the list joined to the task's combined list, the look for the last writer of
// each file (the map of every file's key that the pending list and the check before Finished
// are made with, and a look at each file, here in a folder that does not exist), the pending
// list made and the copy of it a transfer attempt takes.
// bench/download/list_parse_sweep.sh runs every shape at several sizes on both systems.
// Shapes: "paths" elements name a file only ({"path": "d/0000001"}, about 20 bytes each, the
// shape of the 61 MB list of 3.2 million entries), "typical" ones carry a size and a CRC and a
// longer path (about 80 bytes), "empty" ones are {} (3 bytes, the most entries a list can hold).
// Built for Windows as well (win_bench_download_list_parse.exe, run it under Wine).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "download/listed_files.h"
#include "download/remote_manifest.h"
#include "tests/download/tree_file_list.h"

#ifdef _WIN32
// clang-format off
#include <windows.h>
#include <psapi.h>
// clang-format on
#else
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace {

// Bytes the process holds now, and the most it has held.
void Memory(uint64_t& now, uint64_t& peak) {
#ifdef _WIN32
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    ::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters);
    now = counters.WorkingSetSize;
    peak = counters.PeakWorkingSetSize;
#else
    long pages = 0, resident = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(statm);
    }
    now = static_cast<uint64_t>(resident) * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    peak = static_cast<uint64_t>(usage.ru_maxrss) * 1024;
#endif
}

double Since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string Element(const std::string& shape, size_t i) {
    char text[160];
    if (shape == "empty") return "{}";
    if (shape == "typical") {
        std::snprintf(text, sizeof text,
                      R"({"path": "data/maps/region_%03zu/level_%07zu.pak", "file_size": %zu, )"
                      R"("crc": "%08zx"})",
                      i % 1000, i, 1000 + i * 37 % 1000000, i * 2654435761u % 0xFFFFFFFFu);
        return text;
    }
    std::snprintf(text, sizeof text, R"({"path": "d/%07zu"})", i);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    std::string shape = "paths";
    double mib = 64.0;
    bool tree = false;
    bool task = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--shape") == 0 && i + 1 < argc) {
            shape = argv[++i];
        } else if (std::strcmp(argv[i], "--mib") == 0 && i + 1 < argc) {
            mib = std::atof(argv[++i]);
        } else if (std::strcmp(argv[i], "--tree") == 0) {
            tree = true;
        } else if (std::strcmp(argv[i], "--task") == 0) {
            task = true;
        } else {
            std::fprintf(stderr,
                         "usage: %s [--shape paths|typical|empty] [--mib N] [--tree] [--task]\n",
                         argv[0]);
            return 2;
        }
    }
    const auto limit = static_cast<size_t>(mib * 1024 * 1024);
    // The size first, so that the text is made in one block and its making leaves no peak.
    const std::string head = "{\"files\": [", tail = "]}";
    size_t size = head.size() + tail.size(), count = 0;
    while (size + Element(shape, count).size() + 1 <= limit)
        size += Element(shape, count++).size() + 1;
    uint64_t before = 0, ignored = 0;
    Memory(before, ignored);
    std::string body;
    body.reserve(size);
    body += head;
    for (size_t i = 0; i < count; ++i) {
        if (i != 0) body += ',';
        body += Element(shape, i);
    }
    body += tail;

    const auto start = std::chrono::steady_clock::now();
#ifdef _WIN32
    const std::u16string folder = u"C:\\Program Files (x86)\\Steam\\kelvane-bench-none";
#else
    const std::u16string folder = u"/nonexistent/Program Files (x86)/Steam";
#endif
    const size_t listSize = body.size();
    size_t entries = 0, pending = 0;
    double seconds = -1, readNs = -1;
    if (tree) {
        entries = download_test::TreeParseFileList(24197, folder, "1.0.4", body).size();
    } else if (!task) {
        const FileEntryList list = ParseFileList(24197, folder, "1.0.4", body);
        entries = list.size();
        seconds = Since(start);
        // What reading an entry back costs (a transfer reads each once, as a FileEntry).
        const auto readStart = std::chrono::steady_clock::now();
        uint64_t sum = 0;
        for (size_t i = 0; i < list.size(); ++i) {
            const FileEntry entry = list[i];
            sum += entry.fileSize + entry.path.size() + entry.installDir.size();
        }
        readNs = Since(readStart) * 1e9 / static_cast<double>(std::max<size_t>(entries, 1));
        if (sum == 1) std::printf(" ");  // keeps the loop
    } else {
        FileEntryList list = ParseFileList(24197, folder, "1.0.4", body);
        std::string().swap(body);
        FileEntryList combined;
        combined.Append(std::move(list));
        auto shared = std::make_shared<const FileEntryList>(std::move(combined));
        entries = shared->size();
        std::vector<uint32_t> notInPlace = FindFilesNotInPlace(*shared);
        const FileQueue queue(shared, std::move(notInPlace));
        const FileQueue attempt = queue;
        pending = attempt.size();
    }
    if (seconds < 0) seconds = Since(start);
    uint64_t now = 0, peak = 0;
    Memory(now, peak);
    const double used = static_cast<double>(peak - before);
    std::printf(
        "%s, shape %s: %zu elements, %zu entries%s, list %.1f MiB, peak %.0f MiB "
        "(%.1f x the list), %.2f s",
        tree   ? "tree reader"
        : task ? "streaming reader and task"
               : "streaming reader",
        shape.c_str(), count, entries,
        task ? (", " + std::to_string(pending) + " pending").c_str() : "",
        static_cast<double>(listSize) / (1024 * 1024), used / (1024 * 1024),
        used / static_cast<double>(listSize), seconds);
    if (readNs >= 0) std::printf(", %.0f ns an entry read back", readNs);
    std::printf("\n");
    return entries == count ? 0 : 1;
}
