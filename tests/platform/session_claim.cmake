# The posix/ half: the runtime folder, its modes and the lock file.
kelvane_test(platform_session_claim_test
  SOURCES session_claim_test.cpp posix/session_claim_test.cpp LIBS kelvane_platform
  SYSTEMS posix win)
