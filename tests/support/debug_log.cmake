# The posix/ half reads the debugger sink back from standard error and switches the zone through
# TZ in the running process; tests/windows/win32_debug_log_test.cpp reads OutputDebugStringW.
add_executable(debug_log_child debug_log_child.cpp)
target_link_libraries(debug_log_child PRIVATE kelvane_support)
target_include_directories(debug_log_child PRIVATE ${PROJECT_SOURCE_DIR})

kelvane_test(support_debug_log_test SOURCES debug_log_test.cpp posix/debug_log_test.cpp
  LIBS kelvane_support TIMEOUT 60 SYSTEMS posix win)
add_dependencies(support_debug_log_test debug_log_child)
target_compile_definitions(support_debug_log_test PRIVATE
  KELVANE_DEBUG_LOG_CHILD="$<TARGET_FILE:debug_log_child>")
