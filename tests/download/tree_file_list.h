#pragma once
// The file list read the plain way, as the oracle of the streaming reader: jsoncpp's classic
// reader builds the whole tree, and each element of "files" is converted as ParseFileList
// converts it. Both must give the same entries for every body.
#include <json/json.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "download/content_path.h"
#include "download/file_entry.h"
#include "platform/text.h"

namespace download_test {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
inline std::vector<FileEntry> TreeParseFileList(int32_t contentId, const std::u16string& installDir,
                                                const std::string& version,
                                                const std::string& body) {
    std::vector<FileEntry> entries;
    try {
        Json::Reader reader;
        Json::Value root;
        if (!reader.parse(body.data(), body.data() + body.size(), root)) return {};
        if (!root.isObject() || !root.isMember("files")) return {};
        const Json::Value& files = root["files"];
        if (!files.isArray()) return {};
        uint64_t sum = 0;
        for (const Json::Value& element : files) {
            FileEntry entry;
            entry.gameId = contentId;
            entry.version = version;
            entry.installDir = platform::Utf16ToUtf8(installDir);
            const Json::Value& size = element["file_size"];
            if (size.type() == Json::realValue && !size.isUInt64()) {
                const double d = size.asDouble();
                if (!(d >= 0.0 && d < 18446744073709551616.0)) return {};
                entry.fileSize = static_cast<uint64_t>(d);
            } else {
                entry.fileSize = size.asUInt64();
            }
            entry.sizeUnknown = entry.fileSize == 0;
            entry.crc = element["crc"].asString();
            entry.listedPath = element["path"].asString();
            std::optional<std::string> path = NormalizeContentPath(entry.listedPath);
            if (!path) return {};
            entry.path = std::move(*path);
            if (sum + entry.fileSize < sum) return {};
            sum += entry.fileSize;
            entries.push_back(std::move(entry));
        }
    } catch (...) {
        return {};
    }
    return entries;
}
#pragma GCC diagnostic pop

}  // namespace download_test
