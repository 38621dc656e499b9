kelvane_test(support_shortcut_test
  SOURCES shortcut_test.cpp shortcut_posix_test.cpp test_desktop_posix.cpp
  LIBS kelvane_support)
