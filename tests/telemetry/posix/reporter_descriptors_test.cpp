// The reporter in a process that is out of descriptors: Linux only, the limit is setrlimit's.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <memory>

#include "telemetry/reporter.h"
#include "tests/telemetry/loopback_collector.h"

TEST(ReporterDescriptors, NoSocketToBeHadLeavesReportHarmless) {
    LoopbackCollector collector;
    ASSERT_TRUE(collector.Bind(tn_reporter::kCollectorPort));
    // With descriptors to spare the same reporter's record arrives, so the silence at the end
    // is the starved reporter's. (It also lets UBSan meet the type while it can still open
    // the pipe its first check of a type needs.)
    {
        tn_reporter::UdpReporter reporter(tn_reporter::kCollectorPort, collector.Address());
        reporter.StartUploader();
        reporter.Report({{u"n", 1}}, {{u"s", u"t"}});
        ASSERT_TRUE(collector.NextRecord());
    }
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    const int lowestFree = ::dup(0);
    ASSERT_GE(lowestFree, 0);
    ::close(lowestFree);
    rlimit tight = saved;
    tight.rlim_cur = static_cast<rlim_t>(lowestFree);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    auto reporter = std::make_unique<tn_reporter::UdpReporter>(tn_reporter::kCollectorPort,
                                                               collector.Address());
    ::setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_EQ(reporter->Error(), tn_reporter::kInitSocketFailed);
    reporter->StartUploader();
    reporter->Report({{u"n", 1}}, {{u"s", u"t"}});
    reporter.reset();
    EXPECT_FALSE(collector.Next(200));
}
