kelvane_test(ui_post_install_test SOURCES post_install_test.cpp LIBS kelvane_ui TIMEOUT 120)
