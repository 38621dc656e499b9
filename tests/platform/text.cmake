kelvane_test(platform_text_test SOURCES text_test.cpp LIBS kelvane_platform SYSTEMS posix win)
