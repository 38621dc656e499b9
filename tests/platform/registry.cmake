# posix/registry_test.cpp checks the store file that stands in for the registry on Linux; the
# real hive is read back natively in tests/windows/win32_registry_test.cpp.
kelvane_system_sources(_writer_srcs registry_writer.cpp posix/registry_sandbox.cpp
  win/registry_sandbox.cpp)
add_executable(platform_registry_writer ${_writer_srcs})
target_link_libraries(platform_registry_writer PRIVATE kelvane_platform)
target_include_directories(platform_registry_writer PRIVATE ${PROJECT_SOURCE_DIR})
kelvane_test(platform_registry_test SOURCES registry_test.cpp posix/registry_test.cpp
  posix/registry_sandbox.cpp win/registry_sandbox.cpp LIBS kelvane_platform SYSTEMS posix win)
target_compile_definitions(platform_registry_test PRIVATE
  KELVANE_REGISTRY_WRITER="$<TARGET_FILE:platform_registry_writer>")
add_dependencies(platform_registry_test platform_registry_writer)
