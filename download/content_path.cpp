#include "download/content_path.h"

#include <string_view>

#include "platform/text.h"

namespace {
const std::string kPathSeparator = "/";
}  // namespace

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    if (from.empty() || from == to) return;
    std::string::size_type pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), to);
        pos += to.size();
    }
}

std::optional<std::string> NormalizeContentPath(const std::string& path) {
    if (path.empty()) return path;
    // Bytes that are no character would reach a Windows file name as U+FFFD, so that two
    // different listed names land in one file.
    if (!platform::IsValidUtf8(path)) return std::nullopt;
    // Another program (or the other system's file API) could read a backslash as a separator,
    // and a colon as a drive or a stream of a file.
    if (path.find_first_of(std::string("\\:\0", 3)) != std::string::npos) return std::nullopt;
    std::string normal;
    normal.reserve(path.size());
    std::string_view rest(path);
    for (;;) {
        const auto slash = rest.find('/');
        const std::string_view segment = rest.substr(0, slash);
        const bool last = slash == std::string_view::npos;
        if (segment == "..") return std::nullopt;
        if (segment.empty() || segment == ".") {
            // Leading slashes are empty segments too: the file goes below the folder, where
            // the install folder, a separator and the path put it. The last segment must name
            // the file itself: "a/" and "a/." name a folder, which no download can replace.
            if (last) return std::nullopt;
        } else {
            if (!normal.empty()) normal += kPathSeparator;
            normal.append(segment);
        }
        if (last) return normal;
        rest.remove_prefix(slash + 1);
    }
}

std::string EncodeUrlPath(const std::string& path) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(path.size());
    std::string::size_type segmentStart = 0;
    for (std::string::size_type i = 0; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/') continue;
        const std::string_view segment(path.data() + segmentStart, i - segmentStart);
        // libcurl folds "." and ".." segments away before sending, so they are sent escaped.
        if (segment == "." || segment == "..") {
            for (size_t n = 0; n < segment.size(); ++n) out += "%2E";
        } else {
            for (const char c : segment) {
                const auto b = static_cast<unsigned char>(c);
                // Only what cannot stand in a request line's path as it is: the HTTP layer
                // turns "\\" into "/", libcurl escapes bytes above 0x7F itself (in lower
                // case) and refuses blanks and control bytes, and "#" or "?" would end the
                // path. A "%" goes as it is: the server reads the escapes a list spells out.
                const bool escape = b > 0x7F || b < 0x20 || b == 0x7F || c == '#' || c == '?' ||
                                    c == ' ' || c == '\\';
                if (!escape) {
                    out.push_back(c);
                    continue;
                }
                out.push_back('%');
                out.push_back(kHex[b >> 4]);
                out.push_back(kHex[b & 0x0F]);
            }
        }
        if (i < path.size()) out.push_back('/');
        segmentStart = i + 1;
    }
    return out;
}

std::string MakeLocalPath(const std::string& installDir, const std::string& path) {
    // File lists always use "/"; the local form takes the platform's own separator.
    std::string local = installDir + kPathSeparator + path;
    ReplaceAll(local, "/", kPathSeparator);
    return local;
}

std::string MakeFileUrlPath(int32_t contentId, const std::string& version,
                            const std::string& path) {
    return "/" + std::to_string(contentId) + "/" + EncodeUrlPath(version) + "/" +
           EncodeUrlPath(path);
}
