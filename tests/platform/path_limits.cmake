# PATH_MAX and NAME_MAX; MAX_PATH is checked in tests/windows/win32_platform_test.cpp.
kelvane_test(platform_path_limits_test SOURCES posix/path_limits_test.cpp LIBS kelvane_platform)
