// The wake-up the fetch tool's main thread sleeps on: it must come at once for a raise from
// another thread or from a signal handler, be kept when given before the wait, and not come
// without one (a waiter that woke on its own would spin).
#include "platform/signal_wake.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#ifndef _WIN32
#include <pthread.h>
#include <signal.h>
#endif

namespace {

using namespace std::chrono_literals;

// Waits on another thread; true when that wait ended within the time given. A wait that has
// not ended is ended by a raise of our own, so that no case hangs.
bool WaitEndsWithin(platform::SignalWake& wake, std::chrono::milliseconds limit) {
    std::future<void> waited = std::async(std::launch::async, [&] { wake.Wait(); });
    const bool ended = waited.wait_for(limit) == std::future_status::ready;
    if (!ended) {
        wake.Raise();
        waited.wait();
    }
    return ended;
}

TEST(SignalWake, AWaitWithoutARaiseStaysAsleep) {
    platform::SignalWake wake;
    EXPECT_FALSE(WaitEndsWithin(wake, 200ms));
}

TEST(SignalWake, EachRaiseGivenBeforeTheWaitLetsOneWaitThrough) {
    platform::SignalWake wake;
    wake.Raise();
    wake.Raise();
    EXPECT_TRUE(WaitEndsWithin(wake, 5s));
    EXPECT_TRUE(WaitEndsWithin(wake, 5s));
    EXPECT_FALSE(WaitEndsWithin(wake, 100ms));
}

TEST(SignalWake, ARaiseFromAnotherThreadWakesTheWaiter) {
    platform::SignalWake wake;
    std::atomic<bool> woke{false};
    std::thread waiter([&] {
        wake.Wait();
        woke = true;
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(woke.load());
    wake.Raise();
    waiter.join();
    EXPECT_TRUE(woke.load());
}

#ifndef _WIN32
platform::SignalWake* g_handlerWake = nullptr;
std::atomic<bool> g_handlerRaises{false};

void OnSignal(int) {
    if (g_handlerRaises.load()) g_handlerWake->Raise();
}

TEST(SignalWake, ASignalOnTheWaitingThreadEndsTheWaitOnlyWhenItsHandlerRaises) {
    // The signal lands on the waiting thread itself and interrupts its wait there: the raise
    // its handler made must end the wait, and the interruption alone must not.
    const struct {
        bool handlerRaises;
        bool waitEnds;
    } cases[] = {{true, true}, {false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.handlerRaises ? "the handler raises" : "the handler does nothing");
        platform::SignalWake wake;
        g_handlerWake = &wake;
        g_handlerRaises = c.handlerRaises;
        struct sigaction action {};
        action.sa_handler = &OnSignal;
        sigemptyset(&action.sa_mask);
        struct sigaction previous {};
        ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);
        std::atomic<bool> woke{false};
        std::thread waiter([&] {
            wake.Wait();
            woke = true;
        });
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(::pthread_kill(waiter.native_handle(), SIGUSR1), 0);
        const auto limit = c.waitEnds ? 5s : 200ms;
        for (auto waited = 0ms; waited < limit && !woke.load(); waited += 10ms)
            std::this_thread::sleep_for(10ms);
        const bool ended = woke.load();
        if (!ended) wake.Raise();
        waiter.join();
        ::sigaction(SIGUSR1, &previous, nullptr);
        g_handlerWake = nullptr;
        EXPECT_EQ(ended, c.waitEnds);
    }
}
#endif

}  // namespace
