#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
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

namespace {

std::atomic<int> g_attempts{0};

struct FailsOnce {
    FailsOnce() {
        if (g_attempts++ == 0) throw std::runtime_error("first construction fails");
    }
};

}  // namespace

TEST(CTNSingleton, FailedConstructionLeavesTheSlotFreeForTheNextCaller) {
    EXPECT_THROW(CTNSingleton<FailsOnce>::Instance(), std::runtime_error);
    // Without the slot given back this call would spin on the marker for ever.
    EXPECT_NE(CTNSingleton<FailsOnce>::Instance(), nullptr);
    EXPECT_EQ(g_attempts.load(), 2);
    CTNSingleton<FailsOnce>::Instance(true);
}
