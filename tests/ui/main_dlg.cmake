kelvane_test(ui_main_dlg_test SOURCES main_dlg_test.cpp
             LIBS kelvane_ui kelvane_ui_test_support kelvane_telemetry_testing TIMEOUT 120)
