#pragma once
// A fresh folder under the system's temp folder, removed with everything in it at the end of
// the test, plus small file helpers the platform tests share. Paths given as text are UTF-8 on
// every system, as the platform code takes them.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>

namespace platform_test {

class ScratchFolder {
  public:
    // A random name that nobody holds yet: create_directory fails on an existing entry, so a
    // folder planted under the name beforehand is never taken over.
    ScratchFolder() {
        std::random_device random;
        const std::filesystem::path temp = std::filesystem::temp_directory_path();
        for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
            const std::filesystem::path candidate =
                temp / ("kelvane-" + std::to_string(random()) + std::to_string(random()));
            std::error_code error;
            if (!std::filesystem::create_directory(candidate, error)) continue;
            // Private, as mkdtemp would make it (only the owner's bits mean anything on Windows).
            std::filesystem::permissions(candidate, std::filesystem::perms::owner_all, error);
            path_ = candidate;
        }
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    std::string operator/(const std::string& name) const {
        const std::u8string path = (path_ / std::filesystem::u8path(name)).u8string();
        return std::string(path.begin(), path.end());
    }

  private:
    std::filesystem::path path_;
};

inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::u8path(path).parent_path());
    std::ofstream out(std::filesystem::u8path(path), std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Polls until the file exists (a child started without waiting writes it), at most timeout.
inline bool WaitForFile(const std::string& path,
                        std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (std::filesystem::exists(std::filesystem::u8path(path))) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::filesystem::exists(std::filesystem::u8path(path));
}

}  // namespace platform_test
