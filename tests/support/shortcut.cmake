# The desktop a shortcut test writes to, and its shortcuts read back (the window tests use it
# too).
kelvane_test_library(kelvane_support_testing
  SOURCES posix/test_desktop.cpp win/test_desktop.cpp win/shell_link_fields.cpp
    LIBS kelvane_support)
if(WIN32)
  target_link_libraries(kelvane_support_testing PUBLIC ole32 shell32 uuid)
endif()

# The posix/ half: the .desktop entry, $HOME/Desktop and the run bit; the .lnk is read back
# through IShellLinkW in tests/windows/win32_platform_test.cpp.
kelvane_test(support_shortcut_test
  SOURCES shortcut_test.cpp posix/shortcut_test.cpp
  LIBS kelvane_support kelvane_support_testing SYSTEMS posix win)
