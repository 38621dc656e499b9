#include "download/remote_manifest.h"

#include <json/json.h>

#include <optional>
#include <stdexcept>

#include "download/content_path.h"
#include "download/file_list_reader.h"
#include "network/network_service.h"
#include "network/signed_url.h"
#include "platform/text.h"
#include "support/debug_log.h"

namespace {

std::string FailurePrefix(int32_t contentId) {
    return "下载游戏[" + std::to_string(contentId) + "]失败";
}

void LogFetchFailure(int32_t contentId, const std::string& url, const std::string& errorText) {
    std::string message = FailurePrefix(contentId) + ", 获取接口数据失败：" + url;
    if (!errorText.empty()) message += "，错误信息：" + errorText;
    LogError(message);
}

std::string FetchContentText(const std::string& url, const TextRequestLimits& limits,
                             std::string& errorText) {
    return CTNSingleton<CTarnicNetworkService>::Instance()->FetchText(url, MakeContentHeaderLines(),
                                                                      errorText, limits);
}

// jsoncpp's own reading of a size, except that a fractional value of 2^64 or more (which it lets
// through into an undefined conversion) is refused like any other size out of range.
uint64_t ReadFileSize(const Json::Value& value) {
    if (value.type() == Json::realValue && !value.isUInt64()) {
        const double size = value.asDouble();
        if (!(size >= 0.0 && size < 18446744073709551616.0)) {
            throw std::range_error("file_size out of range");
        }
        return static_cast<uint64_t>(size);
    }
    return value.asUInt64();
}

}  // namespace

std::string StripWhiteSpace(const std::string& text) {
    static const char kWhiteSpace[] = " \t\n\v\f\r";
    const auto first = text.find_first_not_of(kWhiteSpace);
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(kWhiteSpace);
    return text.substr(first, last - first + 1);
}

std::string FetchVersion(int32_t contentId, const std::string& baseUrl, int32_t& result) {
    const std::string url =
        SignContentUrl(baseUrl, "/version/" + std::to_string(contentId) + ".txt");
    std::string errorText;
    const std::string version =
        StripWhiteSpace(FetchContentText(url, kVersionTextLimits, errorText));
    if (!version.empty()) return version;
    LogFetchFailure(contentId, url, errorText);
    result = 3;
    return {};
}

FileEntryList FetchFileList(int32_t contentId, const std::u16string& installDir,
                            const std::string& version, const std::string& baseUrl,
                            int32_t& result) {
    const std::string url = SignContentUrl(
        baseUrl, "/" + std::to_string(contentId) + "/" + EncodeUrlPath(version) + ".json");
    std::string errorText;
    std::string body = FetchContentText(url, kFileListLimits, errorText);
    if (body.empty()) {
        LogFetchFailure(contentId, url, errorText);
        result = 3;
        return {};
    }
    FileEntryList entries = ParseFileList(contentId, installDir, version, body);
    // The text is of no use once read, and may be as large as the entries.
    std::string().swap(body);
    if (entries.empty()) {
        LogError(FailurePrefix(contentId) + "，无法解析游戏文件的CRC和路径配置数据");
        result = 3;
    }
    return entries;
}

FileEntryList ParseFileList(int32_t contentId, const std::u16string& installDir,
                            const std::string& version, const std::string& body) {
    // Each element becomes its entry as it is read; the document's tree is never built (for a
    // long list it would take tens of times the text), and the entries are held compactly.
    FileEntryList entries;
    bool filesIsArray = false;
    bool refused = false;
    uint64_t sum = 0;
    const std::string folder = platform::Utf16ToUtf8(installDir);
    FileListReader reader({"path", "file_size", "crc"});
    reader.onFiles = [&](bool isArray) {
        // A later "files" member replaces an earlier one, whatever that one held.
        entries.Clear();
        entries.BeginList(contentId, version, folder);
        filesIsArray = isArray;
        refused = false;
        sum = 0;
    };
    reader.onElement = [&](const Json::Value& element) {
        if (refused) return;
        try {
            // Reading through const references keeps jsoncpp from adding members, and makes it
            // refuse (throw) an element that is neither an object nor null.
            const Json::Value& size = element["file_size"];
            const uint64_t fileSize = ReadFileSize(size);
            const std::string crc = element["crc"].asString();
            // A list that would place a file outside its folder is not a list to follow; the
            // harmless spellings of a path become its one spelling on the disk, while the server
            // is asked for the path as listed.
            const std::string listedPath = element["path"].asString();
            std::optional<std::string> path = NormalizeContentPath(listedPath);
            // Sizes that wrap around would make the job's total and its progress meaningless.
            if (!path || sum + fileSize < sum) {
                refused = true;
            } else {
                sum += fileSize;
                // Lists leave sizes out as 0 as well as by leaving the member out.
                entries.Add(*path, listedPath, crc, fileSize, fileSize == 0);
            }
        } catch (const Json::Exception&) {
            refused = true;
        } catch (const std::range_error&) {
            refused = true;
        }
        // One bad element voids the whole list; what it built so far goes at once.
        if (refused) entries.Clear();
    };
    try {
        if (!reader.Read(body) || !filesIsArray || refused) return {};
    } catch (...) {
        return {};
    }
    entries.ShrinkToFit();
    return entries;
}
