#include "download/content_path.h"

#include <string_view>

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

bool IsPathInsideFolder(const std::string& path) {
    if (path.empty()) return true;
    if (path.front() == '/') return false;
    if (path.find('\\') != std::string::npos) return false;
    if (path.find('\0') != std::string::npos) return false;
    std::string_view rest(path);
    for (;;) {
        const auto slash = rest.find('/');
        const std::string_view segment = rest.substr(0, slash);
        // libcurl folds "." and ".." segments away, so such a path is neither safe nor what
        // the server would be asked for.
        if (segment == ".." || segment == ".") return false;
        // A trailing slash names a folder, which no download can replace; an empty segment in
        // the middle is left out so that two spellings never name one file.
        if (segment.empty()) return false;
        if (slash == std::string_view::npos) return true;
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
                // The HTTP layer turns "\\" into "/", libcurl escapes bytes above 0x7F itself
                // (in lower case) and refuses blanks and control bytes, the server decodes "%"
                // escapes, and "#" or "?" would end the path.
                const bool escape = b > 0x7F || b < 0x20 || b == 0x7F || c == '%' || c == '#' ||
                                    c == '?' || c == ' ' || c == '\\';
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
