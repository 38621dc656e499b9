# The signature check on fixtures that openssl and osslsigncode make while the test runs; under
# Wine they run as Linux programs through kelvane-test-launcher (tests/platform/win/
# shell_command.cpp), and the test's roots go into the prefix's Root store, which the Windows
# check asks. tests/windows/win32_signature_test.cpp checks the Windows reader on RSA fixtures
# made at build time.
kelvane_test(platform_signature_test
  SOURCES signature_test.cpp pe_fixture.cpp signing_lab.cpp posix/system_trust.cpp
    win/system_trust.cpp
  LIBS kelvane_platform kelvane_platform_testing
  TIMEOUT 300 SYSTEMS posix win)
if(WIN32)
  target_link_libraries(platform_signature_test PRIVATE crypt32)
endif()
