# The POSIX signature reader's own parsing, on fixtures that openssl and osslsigncode make while
# the test runs: Linux only, as a Windows program under Wine gets no handle of a Linux program
# it starts. tests/windows/win32_signature_test.cpp checks the Windows reader on fixtures made
# at build time.
kelvane_test(platform_signature_test
  SOURCES signature_test.cpp pe_fixture.cpp signing_lab.cpp
  LIBS kelvane_platform
  TIMEOUT 300)
