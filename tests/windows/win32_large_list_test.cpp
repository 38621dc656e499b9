// File lists at their bound in the 32-bit process: the list with the most entries a list of that
// size can hold, and one of the shape that large games publish, both parse, and the process
// never holds more than 16 times the list's text while it reads them.
// clang-format off
#include <windows.h>
#include <psapi.h>
// clang-format on

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "download/remote_manifest.h"
#include "network/network_service.h"
#include "tests/download/download_fixture.h"

namespace {

// What the process holds in memory now, and the most it has held.
void WorkingSet(uint64_t& now, uint64_t& peak) {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    ::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters);
    now = counters.WorkingSetSize;
    peak = counters.PeakWorkingSetSize;
}

std::string EmptyElement(size_t) {
    return "{}";
}

std::string NoPath(size_t) {
    return {};
}

std::string PathOf(size_t index) {
    char text[16];
    std::snprintf(text, sizeof text, "d/%07zu", index);
    return text;
}

std::string PathElement(size_t index) {
    return R"({"path": ")" + PathOf(index) + R"("})";
}

// Parses a list of as many elements as fit in the bound; returns the peak against its size.
double ParseAtTheBound(std::string (*element)(size_t), std::string (*pathOf)(size_t)) {
    const size_t bound = static_cast<size_t>(kFileListLimits.maxBodyBytes);
    const std::string head = "{\"files\": [", tail = "]}";
    // Sized first, so that the text takes one block of its size.
    size_t size = head.size() + tail.size(), count = 0;
    while (size + element(count).size() + 1 <= bound) size += element(count++).size() + 1;
    uint64_t before = 0, peak = 0;
    WorkingSet(before, peak);
    {
        std::string body;
        body.reserve(size);
        body += head;
        for (size_t i = 0; i < count; ++i) {
            if (i != 0) body += ',';
            body += element(i);
        }
        body += tail;
        const FileEntryList entries =
            ParseFileList(28238, u"C:\\Program Files (x86)\\Goose Goose Duck", "1.0", body);
        EXPECT_EQ(entries.size(), count);
        if (entries.size() == count) {
            EXPECT_EQ(entries[count - 1].path, pathOf(count - 1));
        }
    }
    uint64_t now = 0;
    WorkingSet(now, peak);
    // Run in one process with other cases the peak may be theirs; each is at the same bound.
    const double times = static_cast<double>(peak - before) / static_cast<double>(size);
    std::printf("%zu entries, %.1f MiB list, peak %.0f MiB, %.1f x the list\n", count,
                static_cast<double>(size) / (1024 * 1024),
                static_cast<double>(peak - before) / (1024 * 1024), times);
    return times;
}

// {} with its comma: the most entries a list of its size holds (22 million in 64 MiB).
TEST(Win32LargeListTest, TheMostEntriesAListCanHoldParseWithinSixteenTimesItsText) {
    EXPECT_LT(ParseAtTheBound(&EmptyElement, &NoPath), 16.0);
}

// Short paths only, the shape of the 61 MB list of 3.2 million entries.
TEST(Win32LargeListTest, ThreeMillionPathsParseWithinSixteenTimesTheirText) {
    EXPECT_LT(ParseAtTheBound(&PathElement, &PathOf), 16.0);
}

// The list the 32-bit build once refused on every attempt, through the download task: 2.9
// million files in 61 MB. It parses, its files are prepared and the first one is asked for;
// the server has none of them, so the attempt fails on that file, not on the list.
TEST(Win32LargeListTest, AListOfThreeMillionFilesReachesTheTransfer) {
    download_test::DownloadWorld world;
    world.Server().Publish("28238", "1.0", {{"a.bin", "A"}});
    std::string body = "{\"files\": [";
    for (size_t i = 0; body.size() < 61000000; ++i) {
        if (i != 0) body += ',';
        body += R"({"path": ")" + PathOf(i) + R"(", "file_size": 1})";
    }
    body += "]}";
    world.Server().WriteContentFile("28238/1.0.json", body);
    std::string().swap(body);
    download_test::ReportRecorder& recorder = world.NewRecorder();
    ASSERT_TRUE(world.Start(28238, world.NewInstallFolder(), recorder));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(150);
    while (world.Log().ErrorMessages().empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const auto messages = world.Log().ErrorMessages();
    ASSERT_FALSE(messages.empty());
    EXPECT_NE(messages[0].find("下载游戏[28238]失败, 下载文件失败："), std::string::npos)
        << messages[0];
    EXPECT_NE(messages[0].find("/28238/1.0/d/0000000"), std::string::npos) << messages[0];
    world.Manager().StopDownload(28238);
    EXPECT_EQ(recorder.WaitForEnd(std::chrono::seconds(30)), Stopped);
    ASSERT_TRUE(world.WaitUntilIdle(28238));
}

}  // namespace
