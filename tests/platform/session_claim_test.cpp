// One running copy per session, as both systems promise it.
#include "platform/session_claim.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "platform/system.h"

namespace {

using namespace std::chrono_literals;

// Names of this test process's own: test programs side by side never meet in one claim.
std::string UniqueName(const char* what) {
    // In process 1234, UniqueName("hold") gives kelvane-test-hold-1234.
    return std::string("kelvane-test-") + what + "-" + std::to_string(platform::CurrentProcessId());
}

// Polls every 10 ms and asks done before looking at the clock, so a condition that already holds
// succeeds whatever the limit.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

TEST(SessionClaim, TheFirstHoldsAndALaterOneIsRefusedUntilItIsReleased) {
    const std::string name = UniqueName("hold");
    std::unique_ptr<platform::CSessionClaim> first = platform::ClaimSession(name);
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(first->Holds());
    // The refusal holds even within one process: the claim belongs to the object in first, not to
    // the process.
    EXPECT_EQ(platform::ClaimSession(name), nullptr);
    EXPECT_EQ(platform::ClaimSession(name), nullptr) << "a refusal takes nothing over";
    const std::unique_ptr<platform::CSessionClaim> other = platform::ClaimSession(name + "-b");
    ASSERT_NE(other, nullptr);
    EXPECT_TRUE(other->Holds()) << "another name is a claim of its own";
    // Destroying the object is what gives the name back; the claim after it proves that.
    first.reset();
    const std::unique_ptr<platform::CSessionClaim> again = platform::ClaimSession(name);
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->Holds());
}

// An ask made before the holder listens waits for it; asks after the release reach nobody.
TEST(SessionClaim, AsksReachTheHolderOnlyWhileItHolds) {
    const std::string name = UniqueName("wake");
    EXPECT_FALSE(platform::WakeSessionHolder(name)) << "nobody holds it yet";
    std::unique_ptr<platform::CSessionClaim> claim = platform::ClaimSession(name);
    ASSERT_NE(claim, nullptr);
    // Nobody listens yet, so this ask has to be kept until Listen is called below.
    ASSERT_TRUE(platform::WakeSessionHolder(name));
    std::atomic<int> wakes{0};
    claim->Listen([&] { ++wakes; });
    // Five seconds is only an upper bound; the wait ends as soon as the count is reached.
    EXPECT_TRUE(WaitUntil([&] { return wakes == 1; }, 5s));
    ASSERT_TRUE(platform::WakeSessionHolder(name));
    EXPECT_TRUE(WaitUntil([&] { return wakes == 2; }, 5s));
    // Ends the claim while wakes, which its callback refers to, still exists.
    claim.reset();
    EXPECT_FALSE(platform::WakeSessionHolder(name));
    // Leaves time for a stray callback to arrive, so that a count still at 2 means something.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(wakes, 2);
}

}  // namespace
