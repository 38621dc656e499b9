#pragma once
// What both end-to-end suites check on disk after an install, on the host's and under Wine.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/e2e/installer_session.h"

namespace e2e {

inline std::string Read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every file published for the game and the accelerator landed below `install`, byte for
// byte, and nothing else did. Call it under ASSERT_NO_FATAL_FAILURE.
inline void ExpectPublishedFilesInstalled(const std::filesystem::path& source,
                                          const std::filesystem::path& install) {
    size_t compared = 0;
    for (const char* id : {"24197", "332904061"}) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(source / id)) {
            if (!entry.is_regular_file()) continue;
            const std::filesystem::path relative =
                std::filesystem::relative(entry.path(), source / id);
            ASSERT_EQ(Read(install / relative), Read(entry.path())) << relative;
            ++compared;
        }
    }
    EXPECT_EQ(CountFiles(install.string()), compared);
}

}  // namespace e2e
