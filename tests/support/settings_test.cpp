/*
 * Checks that the referer setting follows environment changes between calls and returns to the
 * built-in value once the variable is unset.
 */
#include "support/settings.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/platform/scoped_env.h"

TEST(Settings, EnvironmentOverridesBuildDefault) {
    // Cleared first, so a value inherited from the caller is not taken for the built-in one.
    scoped_env_detail::Unset("KELVANE_REFERER");
    const std::string built_in = settings::Referer();
    scoped_env_detail::Set("KELVANE_REFERER", "example.invalid");
    EXPECT_EQ(settings::Referer(), "example.invalid");
    scoped_env_detail::Set("KELVANE_REFERER", "");
    EXPECT_EQ(settings::Referer(), "");  // set but empty is still a value
    scoped_env_detail::Unset("KELVANE_REFERER");
    EXPECT_EQ(settings::Referer(), built_in);
}
