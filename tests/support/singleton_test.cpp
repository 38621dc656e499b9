#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "support/tn_singleton.h"

namespace {

std::atomic<int> g_constructed{0};
std::atomic<int> g_destroyed{0};

struct Slow {
    Slow() {
        ++g_constructed;
        // Widen the window in which other threads meet the marker.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ~Slow() { ++g_destroyed; }
};

}  // namespace

TEST(CTNSingleton, ConcurrentFirstUseBuildsOneInstance) {
    std::vector<std::thread> threads;
    std::vector<Slow*> seen(8, nullptr);
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&seen, i] { seen[i] = CTNSingleton<Slow>::Instance(); });
    for (auto& t : threads) t.join();
    EXPECT_EQ(g_constructed.load(), 1);
    for (auto* p : seen) EXPECT_EQ(p, seen[0]);

    EXPECT_EQ(CTNSingleton<Slow>::Instance(true), nullptr);
    EXPECT_EQ(g_destroyed.load(), 1);
    // A second release finds nothing and does nothing.
    EXPECT_EQ(CTNSingleton<Slow>::Instance(true), nullptr);
    EXPECT_EQ(g_destroyed.load(), 1);
    // A later use builds a new one.
    EXPECT_NE(CTNSingleton<Slow>::Instance(), nullptr);
    EXPECT_EQ(g_constructed.load(), 2);
    CTNSingleton<Slow>::Instance(true);
}
