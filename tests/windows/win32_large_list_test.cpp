// File lists at their bound in the 32-bit process: the list with the most entries a list of that
// size can hold, and one of the shape that large games publish, both parse, and the process
// never holds more than 16 times the list's text while it reads them.
// clang-format off
#include <windows.h>
#include <psapi.h>
// clang-format on

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "download/remote_manifest.h"
#include "network/network_service.h"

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
        if (entries.size() == count) EXPECT_EQ(entries[count - 1].path, pathOf(count - 1));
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

}  // namespace
