kelvane_test(ui_message_box_test SOURCES message_box_test.cpp LIBS kelvane_ui kelvane_ui_test_support
  SYSTEMS posix win DRIVE_PATHS)
