# Under Wine too, with the programs signed at build time and the shortcut read back as a .lnk;
# the window controller is also driven end to end there by e2e_wine_installer_test.
kelvane_test(ui_main_dlg_test SOURCES main_dlg_test.cpp
  LIBS kelvane_ui kelvane_ui_test_support kelvane_telemetry_testing kelvane_ui_testing
    kelvane_platform_testing
  TIMEOUT 120 SYSTEMS posix win DRIVE_PATHS)
kelvane_ui_desktop_test(ui_main_dlg_test)
