// The file-list parser on hostile bodies: whatever it accepts stays inside the install folder,
// and it reads every body exactly as jsoncpp's whole tree of it reads.
#include <algorithm>
#include <string>

#include "download/content_path.h"
#include "download/remote_manifest.h"
#include "download/tree_file_list.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    const std::string installDir = "/install/Steam";
    const auto entries = ParseFileList(24197, u"/install/Steam", "1.0", body);
    FUZZ_CHECK(entries == download_test::TreeParseFileList(24197, u"/install/Steam", "1.0", body));
    uint64_t total = 0;
    for (const auto& entry : entries) {
        FUZZ_CHECK(entry.gameId == 24197 && entry.version == "1.0");
        // Every path is already in its one spelling, and that spelling stays inside.
        const auto again = NormalizeContentPath(entry.path);
        FUZZ_CHECK(again && *again == entry.path);
        // The listed spelling, which the request keeps, names the same file.
        const auto listed = NormalizeContentPath(entry.listedPath);
        FUZZ_CHECK(listed && *listed == entry.path);
        FUZZ_CHECK(entry.path.find_first_of(std::string("\\:\0", 3)) == std::string::npos);
        for (size_t start = 0; !entry.path.empty() && start <= entry.path.size();) {
            const size_t end = std::min(entry.path.find('/', start), entry.path.size());
            const std::string segment = entry.path.substr(start, end - start);
            FUZZ_CHECK(!segment.empty() && segment != "." && segment != "..");
            start = end + 1;
        }
        FUZZ_CHECK(!entry.sizeUnknown || entry.fileSize == 0);
        // The job's total is the sum of the sizes: it must not wrap.
        FUZZ_CHECK(!__builtin_add_overflow(total, entry.fileSize, &total));
        const std::string local = MakeLocalPath(entry.installDir, entry.path);
        FUZZ_CHECK(local.compare(0, installDir.size(), installDir) == 0);
        const std::string url = MakeFileUrlPath(entry.gameId, entry.version, entry.listedPath);
        FUZZ_CHECK(url.compare(0, 10, "/24197/1.0") == 0);
        // Nothing on the wire that libcurl or the server would read differently.
        for (const char c : url)
            FUZZ_CHECK(static_cast<unsigned char>(c) > 0x20 &&
                       static_cast<unsigned char>(c) < 0x7F && c != '#' && c != '?' && c != '\\');
    }
    return 0;
}
