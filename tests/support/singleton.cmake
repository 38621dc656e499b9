kelvane_test(support_singleton_test SOURCES singleton_test.cpp settings_test.cpp
  LIBS kelvane_support SYSTEMS posix win)
