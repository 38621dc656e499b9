// Servers that key their files by the exact path their lists name, and that read the escapes a
// list spells out: each listed path is signed and requested byte for byte as listed, while the
// file lands below the install folder under the path's one spelling. The fault rules stand for
// what such a server does not hold: the other spellings of a path answer 404.
#include <gtest/gtest.h>

#include <cstdio>

#include "download/intact_file.h"
#include "tests/download/download_fixture.h"

using download_test::DownloadWorld;
using download_test::ReportRecorder;
using kelvane_test::ServerOptions;

namespace {

constexpr int32_t kGoose = 28238;

// The "crc" text of a file the server holds, as its lists give it.
std::string CrcOf(DownloadWorld& world, const std::string& relativePath) {
    const auto crc = FileCrc32(world.Server().ContentDir() + "/" + relativePath, kCrcBlockSize);
    char text[16] = {};
    std::snprintf(text, sizeof text, "%08x", crc.value_or(0));
    return text;
}

TEST(ListedPathTest, EachPathIsRequestedAsListedAndLandsBelowTheFolder) {
    struct Case {
        const char* name;
        std::string listed;     // "path" in the list
        std::string served;     // where the server keeps the file, below the version's folder
        std::string requested;  // the content path on the wire
        std::string local;      // where the file lands, below the install folder
        std::string notKeyed;   // a spelling the server does not hold
    };
    const Case cases[] = {
        {"an empty segment", "d//x.txt", "d/x.txt", "/28238/1.0/d//x.txt", "d/x.txt",
         "/28238/1.0/d/x.txt"},
        {"a leading slash", "/lead.txt", "lead.txt", "/28238/1.0//lead.txt", "lead.txt",
         "/28238/1.0/lead.txt"},
        {"two leading slashes and a folder", "//sub/lead.txt", "sub/lead.txt",
         "/28238/1.0///sub/lead.txt", "sub/lead.txt", "/28238/1.0/sub/lead.txt"},
        // The list's own escape reaches the server, which reads it; the disk takes the name
        // as listed.
        {"an escape the list spells out", "a%20b.txt", "a b.txt", "/28238/1.0/a%20b.txt",
         "a%20b.txt", "/28238/1.0/a%2520b.txt"},
        {"a percent sign that begins no escape", "100%.txt", "100%.txt", "/28238/1.0/100%.txt",
         "100%.txt", "/28238/1.0/100%25.txt"},
        // What cannot stand in a request line is still escaped.
        {"a blank", "a b.txt", "a b.txt", "/28238/1.0/a%20b.txt", "a b.txt", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServerOptions options;
        if (!c.notKeyed.empty()) options.faults = {c.notKeyed + ";status=404"};
        DownloadWorld world(options);
        world.Server().WriteContentFile("version/28238.txt", "1.0");
        world.Server().WriteContentFile("28238/1.0/" + c.served, "listed bytes");
        world.Server().WriteContentFile("28238/1.0/plain.txt", "plain");
        world.Server().WriteContentFile(
            "28238/1.0.json",
            R"({"files": [{"path": "plain.txt", "file_size": 5, "crc": ")" +
                CrcOf(world, "28238/1.0/plain.txt") + R"("}, {"path": ")" + c.listed +
                R"(", "file_size": 12, "crc": ")" + CrcOf(world, "28238/1.0/" + c.served) +
                R"("}]})");
        const std::string folder = world.NewInstallFolder();
        ReportRecorder& recorder = world.NewRecorder();
        ASSERT_TRUE(world.Start(kGoose, folder, recorder));
        ASSERT_EQ(recorder.WaitForEnd(), Finished);
        EXPECT_EQ(download_test::ReadWholeFile(folder + "/" + c.local), "listed bytes");
        EXPECT_EQ(download_test::ReadWholeFile(folder + "/plain.txt"), "plain");

        // The bytes on the wire, and a signature the server accepted over exactly them.
        const auto requests = world.RequestsFor("/28238/1.0/");
        std::vector<std::string> paths;
        for (const auto& entry : requests) {
            if (download_test::ContentPathOf(entry.path) == "/28238/1.0/plain.txt") continue;
            paths.push_back(download_test::ContentPathOf(entry.path));
            EXPECT_EQ(entry.auth, "");
            EXPECT_EQ(entry.status, 200);
        }
        EXPECT_EQ(paths, std::vector<std::string>{c.requested});

        // The next run finds the file where the listed path puts it.
        ASSERT_TRUE(world.WaitUntilIdle(kGoose));
        ReportRecorder& again = world.NewRecorder();
        ASSERT_TRUE(world.Start(kGoose, folder, again));
        EXPECT_EQ(again.WaitForEnd(), NothingToDownload);
    }
}

// Two spellings of one file in one list are one file: fetched once, under the spelling that
// comes last, as for two content ids listing the same path.
TEST(ListedPathTest, TwoSpellingsOfOneFileAreFetchedOnceAsTheLastOneSpellsIt) {
    DownloadWorld world;
    world.Server().WriteContentFile("version/28238.txt", "1.0");
    world.Server().WriteContentFile("28238/1.0/d/x.txt", "x");
    world.Server().WriteContentFile(
        "28238/1.0.json",
        R"({"files": [{"path": "d/x.txt", "file_size": 1}, {"path": "/d//x.txt", "file_size": 1}]})");
    const std::string folder = world.NewInstallFolder();
    ReportRecorder& recorder = world.NewRecorder();
    ASSERT_TRUE(world.Start(kGoose, folder, recorder));
    ASSERT_EQ(recorder.WaitForEnd(), Finished);
    EXPECT_EQ(download_test::ReadWholeFile(folder + "/d/x.txt"), "x");
    std::vector<std::string> paths;
    for (const auto& entry : world.RequestsFor("/28238/1.0/"))
        paths.push_back(download_test::ContentPathOf(entry.path));
    EXPECT_EQ(paths, std::vector<std::string>{"/28238/1.0//d//x.txt"});
    for (const auto& r : recorder.Reports()) {
        if (r.status == Downloading) {
            EXPECT_EQ(r.totalBytes, 1u);
        }
    }
}

}  // namespace
