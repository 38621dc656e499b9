# Under Wine the cases that need flock, FIFOs, symbolic links or PATH_MAX skip themselves;
# tests/windows/win32_tree_file_test.cpp checks their Windows meanings.
kelvane_test(platform_tree_file_test SOURCES tree_file_test.cpp LIBS kelvane_platform
  SYSTEMS posix win)
