kelvane_test(platform_folder_tree_test
  SOURCES folder_tree_test.cpp folder_tree_posix_test.cpp made_entry_test.cpp shell_folders_test.cpp
    program_search_test.cpp program_search_posix_test.cpp
  LIBS kelvane_platform)
target_compile_definitions(platform_folder_tree_test PRIVATE KELVANE_PROGRAM_SUFFIX=""
  KELVANE_PATH_LIST_SEPARATOR=58)  # ":"
