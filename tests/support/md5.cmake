kelvane_test(support_md5_test SOURCES md5_test.cpp LIBS kelvane_support SYSTEMS posix win)
