# The posix/ half starts shell scripts, gates on a FIFO and reads /proc for streams, sessions
# and zombies; CreateProcessW's own quoting is checked in tests/windows/win32_platform_test.cpp.
if(NOT WIN32)
  add_executable(platform_detach_helper detach_helper.cpp)
  target_link_libraries(platform_detach_helper PRIVATE kelvane_platform)
endif()
add_executable(platform_report_helper report_helper.cpp)
target_link_libraries(platform_report_helper PRIVATE kelvane_platform)
target_include_directories(platform_report_helper PRIVATE ${PROJECT_SOURCE_DIR})
kelvane_test(platform_process_test SOURCES process_test.cpp posix/process_test.cpp
  command_line_test.cpp LIBS kelvane_platform SYSTEMS posix win)
target_compile_definitions(platform_process_test PRIVATE
  KELVANE_REPORT_HELPER="$<TARGET_FILE:platform_report_helper>"
  KELVANE_PROGRAM_SUFFIX="${CMAKE_EXECUTABLE_SUFFIX}"
  KELVANE_PATH_LIST_SEPARATOR=${KELVANE_TEST_PATH_SEPARATOR})  # set in folder_tree.cmake
add_dependencies(platform_process_test platform_report_helper)
if(NOT WIN32)
  add_dependencies(platform_process_test platform_detach_helper)
endif()
