// The path limits as Linux file systems set them: PATH_MAX for the whole path with its
// terminator, NAME_MAX for each part.
#include "platform/path_limits.h"

#include <gtest/gtest.h>
#include <limits.h>

#include <string>

#include "tests/platform/scratch_folder.h"

namespace {

// "/" followed by parts of `part` bytes (and a shorter last one) up to `length` bytes in all.
std::string PathOf(size_t length, size_t part) {
    std::string path;
    while (path.size() < length) {
        const size_t left = length - path.size() - 1;
        path += "/" + std::string(std::min(part, left), 'p');
    }
    return path;
}

TEST(PathLimits, WholePathAndEachPartAgainstTheSystemsLimits) {
    struct Case {
        std::string path;
        bool fits;
    };
    const Case cases[] = {
        {"/", true},
        {"/opt/Games/Steam/SteamSetup.exe", true},
        {PathOf(PATH_MAX - 1, 200), true},  // the terminator still has its byte
        {PathOf(PATH_MAX, 200), false},
        {PathOf(PATH_MAX + 300, 200), false},
        {"/opt/" + std::string(NAME_MAX, 'n') + "/x", true},
        {"/opt/" + std::string(NAME_MAX + 1, 'n') + "/x", false},
        {"/opt/x/" + std::string(NAME_MAX + 1, 'n'), false},  // the last part counts too
        {std::string(NAME_MAX + 1, 'r'), false},              // and a relative one
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::PathFitsSystemLimits(c.path), c.fits)
            << c.path.size() << " bytes: " << c.path.substr(0, 60);
    }
}

// Parts that do not exist yet are held to the limit of the deepest folder that does.
TEST(PathLimits, NotYetExistingPartsAreMeasuredAgainstTheFolderThatHoldsThem) {
    platform_test::ScratchFolder scratch;
    const std::string base = scratch.Path().string();
    EXPECT_TRUE(platform::PathFitsSystemLimits(base + "/new/" + std::string(NAME_MAX, 'a')));
    EXPECT_FALSE(platform::PathFitsSystemLimits(base + "/new/" + std::string(NAME_MAX + 1, 'a')));
}

TEST(PathLimits, FullPathsStartAtTheRoot) {
    struct Case {
        const char* path;
        bool full;
    };
    for (const Case c : {Case{"/", true}, Case{"/a/b", true}, Case{"a/b", false},
                         Case{"./a", false}, Case{"", false}, Case{"C:\\a", false}}) {
        EXPECT_EQ(platform::IsFullPath(c.path), c.full) << c.path;
    }
}

}  // namespace
