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

# The system this build is for, as the test registrations name it: posix or win.
if(WIN32)
  set(KELVANE_TEST_SYSTEM win)
else()
  set(KELVANE_TEST_SYSTEM posix)
endif()

# kelvane_system_sources(<out> <files...>): the files this build's system compiles. A file in a
# folder named posix or win (tests/platform/posix/registry_sandbox.cpp) is that system's half, as
# in platform/.
function(kelvane_system_sources out)
  if(KELVANE_TEST_SYSTEM STREQUAL "win")
    set(_other posix)
  else()
    set(_other win)
  endif()
  set(_kept)
  foreach(_f ${ARGN})
    get_filename_component(_folder "${_f}" DIRECTORY)
    get_filename_component(_folder "${_folder}" NAME)
    if(NOT _folder STREQUAL _other)
      list(APPEND _kept ${_f})
    endif()
  endforeach()
  set(${out} ${_kept} PARENT_SCOPE)
endfunction()

# kelvane_test_library(<name> SOURCES <files...> [LIBS <targets...>]): a static library of test
# helpers, built from this system's halves of its sources.
function(kelvane_test_library name)
  cmake_parse_arguments(KL "" "" "SOURCES;LIBS" ${ARGN})
  kelvane_system_sources(_srcs ${KL_SOURCES})
  add_library(${name} STATIC ${_srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PUBLIC ${KL_LIBS})
endfunction()

# kelvane_test(<name> SOURCES <files...> LIBS <targets...> [SYSTEMS <posix|win...>]
#              [LABELS <extra...>] [TIMEOUT <s>] [EXCLUDE <gtest patterns...>])
# SYSTEMS names the systems the test runs on (posix when not given); on any other the call
# registers nothing. Of SOURCES, each system builds its own posix/ or win/ halves. EXCLUDE leaves
# cases out of this executable's tests (say why beside the call); a case one system cannot
# show rather skips itself there with GTEST_SKIP() and its reason.
# DRIVE_PATHS gives the Windows build the source and build folders as Wine's drive Z: sees them.
# The Windows build's tests are labelled windows as well, for the runs under Wine.
function(kelvane_test name)
  cmake_parse_arguments(KT "DRIVE_PATHS" "TIMEOUT" "SOURCES;LIBS;LABELS;EXCLUDE;SYSTEMS" ${ARGN})
  if(NOT KT_SYSTEMS)
    set(KT_SYSTEMS posix)
  endif()
  if(NOT KELVANE_TEST_SYSTEM IN_LIST KT_SYSTEMS)
    return()
  endif()
  if(NOT KT_TIMEOUT)
    set(KT_TIMEOUT 120)
  endif()
  get_filename_component(_area ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  kelvane_system_sources(_srcs ${KT_SOURCES})
  add_executable(${name} ${_srcs})
  target_link_libraries(${name} PRIVATE ${KT_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  set(_drive "")
  if(WIN32 AND KT_DRIVE_PATHS)
    set(_drive "Z:")
  endif()
  target_compile_definitions(${name} PRIVATE
    KELVANE_BINARY_DIR="${_drive}${PROJECT_BINARY_DIR}"
    KELVANE_SOURCE_DIR="${_drive}${PROJECT_SOURCE_DIR}")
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
  if(WIN32 AND NOT _area STREQUAL "windows")
    list(PREPEND _labels windows)
  endif()
  list(REMOVE_DUPLICATES _labels)
  kelvane_discovered_property(${name} LABELS "${_labels}")
endfunction()

