# Linux only for now: its fixture signs the stand-in launcher with tools/demo/signed_pe.py in a
# mkdtemp folder, takes writing away with chmod and the immutable flag, and reads the shortcut
# as a .desktop entry under $HOME; under Wine the window controller is driven end to end by
# e2e_wine_installer_test.
kelvane_test(ui_main_dlg_test SOURCES main_dlg_test.cpp
             LIBS kelvane_ui kelvane_ui_test_support kelvane_telemetry_testing TIMEOUT 120)
