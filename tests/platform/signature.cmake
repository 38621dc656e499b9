# The fixtures are signed by osslsigncode with certificates the openssl command makes.
kelvane_test(platform_signature_test
  SOURCES signature_test.cpp pe_fixture.cpp signing_lab.cpp
  LIBS kelvane_platform
  TIMEOUT 300)
