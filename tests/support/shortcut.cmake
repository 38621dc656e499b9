# The posix/ half: the .desktop entry, $HOME/Desktop and the run bit; the .lnk is read back
# through IShellLinkW in tests/windows/win32_platform_test.cpp.
kelvane_test(support_shortcut_test
  SOURCES shortcut_test.cpp posix/shortcut_test.cpp posix/test_desktop.cpp win/test_desktop.cpp
  LIBS kelvane_support SYSTEMS posix win)
