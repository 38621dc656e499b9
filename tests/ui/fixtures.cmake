# The window and post-install tests' fixture: the signed programs they place, and a desktop
# shortcut opened as the desktop would.
kelvane_test_library(kelvane_ui_testing
  SOURCES posix/signed_programs.cpp win/signed_programs.cpp posix/open_shortcut.cpp
    win/open_shortcut.cpp
  LIBS GTest::gtest kelvane_support_testing)
if(WIN32)
  # The programs are signed on the build machine (the test cannot run openssl under Wine):
  # the start recorder, which reports how it was started, signed under a throwaway root.
  add_executable(kelvane-test-start-recorder win/start_recorder.c)
  target_link_options(kelvane-test-start-recorder PRIVATE -municode)
  set(_fixtures ${CMAKE_CURRENT_BINARY_DIR}/signing)
  add_custom_command(OUTPUT ${_fixtures}/signed.exe
    COMMAND ${PROJECT_SOURCE_DIR}/tests/windows/signing_fixtures.sh ${_fixtures}
      $<TARGET_FILE:kelvane-test-start-recorder> "kelvane-ui-"
    DEPENDS kelvane-test-start-recorder ${PROJECT_SOURCE_DIR}/tests/windows/signing_fixtures.sh
    COMMENT "Signing the window tests' programs")
  add_custom_target(ui_signing_fixtures DEPENDS ${_fixtures}/signed.exe)
  add_dependencies(kelvane_ui_testing ui_signing_fixtures)
  target_compile_definitions(kelvane_ui_testing PRIVATE KELVANE_UI_SIGNING_FIXTURES="Z:${_fixtures}")
  target_link_libraries(kelvane_ui_testing PUBLIC crypt32 shell32)
else()
  pkg_check_modules(GIO_UNIX REQUIRED IMPORTED_TARGET gio-unix-2.0)
  target_link_libraries(kelvane_ui_testing PUBLIC PkgConfig::GIO_UNIX)
  target_compile_definitions(kelvane_ui_testing PRIVATE KELVANE_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endif()

# The tests that write the accelerator's shortcut share the system's desktop on Windows: one
# at a time there.
function(kelvane_ui_desktop_test name)
  if(WIN32)
    kelvane_discovered_property(${name} RESOURCE_LOCK kelvane_common_desktop)
  endif()
endfunction()
