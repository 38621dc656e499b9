// An endless file list in the 32-bit Windows process: the first attempt is cut at the list's
// bound and fails, without exhausting the address space. (The shared test waits for all eleven
// attempts, 704 MiB through Wine's sockets; one attempt shows the bound.)
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/download/download_fixture.h"

using download_test::DownloadWorld;
using download_test::ReportRecorder;

namespace {

TEST(Win32EndlessListTest, TheFirstAttemptIsCutAtTheBoundAndFails) {
    kelvane_test::ServerOptions options;
    options.faults = {"/28238/1.0.json;endless={\"path\": \"a\", "};
    DownloadWorld world(options);
    world.Server().Publish("28238", "1.0", {{"a.bin", "A"}});
    ReportRecorder& recorder = world.NewRecorder();
    ASSERT_TRUE(world.Start(28238, world.NewInstallFolder(), recorder));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (world.Log().ErrorMessages().empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const auto messages = world.Log().ErrorMessages();
    ASSERT_FALSE(messages.empty());
    EXPECT_NE(messages[0].find("/28238/1.0.json，错误信息：[63:Maximum file size exceeded]"),
              std::string::npos)
        << messages[0];
    world.Manager().StopDownload(28238);
    EXPECT_EQ(recorder.WaitForEnd(std::chrono::seconds(30)), Stopped);
    ASSERT_TRUE(world.WaitUntilIdle(28238));
}

}  // namespace
