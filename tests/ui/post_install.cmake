# Linux only: the shortcut is read back through GIO as a desktop entry, and the accelerator is
# started through Wine from Linux; the .lnk is read back through IShellLinkW in
# tests/windows/win32_platform_test.cpp.
if(NOT WIN32)
  pkg_check_modules(GIO_UNIX REQUIRED IMPORTED_TARGET gio-unix-2.0)
  kelvane_test(ui_post_install_test SOURCES post_install_test.cpp
               LIBS kelvane_ui PkgConfig::GIO_UNIX TIMEOUT 120)
endif()
