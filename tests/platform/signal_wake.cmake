kelvane_test(platform_signal_wake_test SOURCES signal_wake_test.cpp LIBS kelvane_platform
  SYSTEMS posix win)
