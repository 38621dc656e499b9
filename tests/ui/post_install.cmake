# On Linux the shortcut is opened through GIO and the programs start through a stand-in for
# wine; on Windows the shell opens the .lnk and the signed programs record their own start.
kelvane_test(ui_post_install_test SOURCES post_install_test.cpp
  LIBS kelvane_ui kelvane_ui_testing TIMEOUT 120 SYSTEMS posix win DRIVE_PATHS)
kelvane_ui_desktop_test(ui_post_install_test)
