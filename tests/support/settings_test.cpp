#include "support/settings.h"

#include <gtest/gtest.h>

#include <cstdlib>

TEST(Settings, EnvironmentOverridesBuildDefault) {
    unsetenv("KELVANE_REFERER");
    const std::string built_in = settings::Referer();
    setenv("KELVANE_REFERER", "example.invalid", 1);
    EXPECT_EQ(settings::Referer(), "example.invalid");
    setenv("KELVANE_REFERER", "", 1);
    EXPECT_EQ(settings::Referer(), "");  // set but empty is still a value
    unsetenv("KELVANE_REFERER");
    EXPECT_EQ(settings::Referer(), built_in);
}
