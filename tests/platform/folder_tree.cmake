# posix/shell_folders_test.cpp reads the XDG user-dirs file; the Windows desktop is
# SHGetFolderPathW's, checked in tests/windows/win32_platform_test.cpp. Symbolic links, folder
# permissions and the run bit (the posix/ halves) have no Windows meaning Wine can show.
kelvane_test(platform_folder_tree_test
  SOURCES folder_tree_test.cpp posix/folder_tree_test.cpp made_entry_test.cpp
    posix/shell_folders_test.cpp program_search_test.cpp posix/program_search_test.cpp
  LIBS kelvane_platform SYSTEMS posix win)
# The character code of the PATH separator, ";" or ":" (a CMake list would split at ";").
if(WIN32)
  set(KELVANE_TEST_PATH_SEPARATOR 59)
else()
  set(KELVANE_TEST_PATH_SEPARATOR 58)
endif()
target_compile_definitions(platform_folder_tree_test PRIVATE
  KELVANE_PROGRAM_SUFFIX="${CMAKE_EXECUTABLE_SUFFIX}"
  KELVANE_PATH_LIST_SEPARATOR=${KELVANE_TEST_PATH_SEPARATOR})
