# Fixture pieces that tests of other areas share, each system's half from its folder.
kelvane_test_library(kelvane_platform_testing
  SOURCES posix/unwritable_folder.cpp win/unwritable_folder.cpp)
