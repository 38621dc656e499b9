# One gtest executable whose cases ctest runs one by one; each is labelled with its folder name
# so that `ctest -L <area>` picks one area.
include(GoogleTest)

# kelvane_discovered_property(<name> <property> <value>): sets one property on every case that
# gtest_discover_tests(<name> ... TEST_LIST <name>_TESTS) lists. The cases are known only once
# they are listed, so a file that ctest includes after the listing sets it.
function(kelvane_discovered_property name property value)
  set(_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_${property}.cmake)
  file(WRITE ${_file}
    "set_tests_properties(\${${name}_TESTS} PROPERTIES ${property} \"${value}\")\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_file})
endfunction()

# kelvane_test(<name> SOURCES <files...> LIBS <targets...> [LABELS <extra...>] [TIMEOUT <s>]
#              [EXCLUDE <gtest patterns...>])
# EXCLUDE leaves cases out of this executable's tests (say why beside the call).
function(kelvane_test name)
  cmake_parse_arguments(KT "" "TIMEOUT" "SOURCES;LIBS;LABELS;EXCLUDE" ${ARGN})
  if(NOT KT_TIMEOUT)
    set(KT_TIMEOUT 120)
  endif()
  get_filename_component(_area ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  add_executable(${name} ${KT_SOURCES})
  target_link_libraries(${name} PRIVATE ${KT_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
    KELVANE_BINARY_DIR="${PROJECT_BINARY_DIR}" KELVANE_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  # A cross-built test lists its cases at test time, once the emulator's prefix is ready.
  if(CMAKE_CROSSCOMPILING)
    set(_mode PRE_TEST)
  else()
    set(_mode POST_BUILD)
  endif()
  set(_filter "*")
  if(KT_EXCLUDE)
    list(JOIN KT_EXCLUDE ":" _excluded)
    set(_filter "-${_excluded}")
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE ${_mode}
    TEST_FILTER "${_filter}"
    DISCOVERY_TIMEOUT 60
    TEST_LIST ${name}_TESTS
    PROPERTIES TIMEOUT ${KT_TIMEOUT}
    ENVIRONMENT "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0")
  # Labels go on after discovery: a list inside PROPERTIES would be split into
  # property/value pairs and silently shift the TIMEOUT and ENVIRONMENT that follow.
  set(_labels ${_area} ${KT_LABELS})
  kelvane_discovered_property(${name} LABELS "${_labels}")
endfunction()

