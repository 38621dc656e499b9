#pragma once
// The values left to the deployment. Each is read from its KELVANE_* environment variable
// when that is set, else it is the build-time default. Read on every call, so tests and
// tools can change them at run time.
#include <string>

namespace settings {

std::string ContentUrl();     // KELVANE_CONTENT_URL: scheme, host, optional port; no path
std::string TimeUrl();        // KELVANE_TIME_URL
std::string SigningKey();     // KELVANE_SIGNING_KEY: secret; never log or show it
std::string Referer();        // KELVANE_REFERER
std::string CollectorHost();  // KELVANE_COLLECTOR_HOST (the port is fixed)
std::string CaBundle();       // KELVANE_CA_BUNDLE: extra CA file for HTTPS; empty = system only
std::string CodesignCa();     // KELVANE_CODESIGN_CA: trust anchors for program signatures

}  // namespace settings
