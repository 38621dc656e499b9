# The _posix half: the .desktop entry, $HOME/Desktop and the run bit; the .lnk is read back
# through IShellLinkW in tests/windows/win32_platform_test.cpp.
kelvane_test(support_shortcut_test
  SOURCES shortcut_test.cpp shortcut_posix_test.cpp test_desktop_posix.cpp test_desktop_win.cpp
  LIBS kelvane_support SYSTEMS posix win)
