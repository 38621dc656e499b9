// The file-list parser on hostile bodies: whatever it accepts stays inside the install folder.
#include <string>

#include "download/content_path.h"
#include "download/remote_manifest.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    const std::string installDir = "/install/Steam";
    const auto entries = ParseFileList(24197, u"/install/Steam", "1.0", body);
    for (const auto& entry : entries) {
        FUZZ_CHECK(entry.gameId == 24197 && entry.version == "1.0");
        FUZZ_CHECK(IsPathInsideFolder(entry.path));
        const std::string local = MakeLocalPath(entry.installDir, entry.path);
        FUZZ_CHECK(local.compare(0, installDir.size(), installDir) == 0);
        const std::string url = MakeFileUrlPath(entry.gameId, entry.version, entry.path);
        FUZZ_CHECK(url.compare(0, 10, "/24197/1.0") == 0);
        // Nothing on the wire that libcurl or the server would read differently.
        for (const char c : url)
            FUZZ_CHECK(static_cast<unsigned char>(c) > 0x20 &&
                       static_cast<unsigned char>(c) < 0x7F && c != '#' && c != '?' && c != '\\');
    }
    return 0;
}
