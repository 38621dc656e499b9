# Fixture pieces that tests of other areas share, each system's half from its folder. Under Wine
# the Windows halves reach the build machine's shell through kelvane-test-launcher.
kelvane_test_library(kelvane_platform_testing
  SOURCES posix/unwritable_folder.cpp win/unwritable_folder.cpp posix/shell_command.cpp
    win/shell_command.cpp)
if(WIN32)
  target_link_libraries(kelvane_platform_testing PUBLIC kelvane_test_server)
endif()
