/*
 * Looks up deployment strings through one helper, Read, which asks the environment first and
 * otherwise takes a macro fixed at build time. No state is kept between calls, and callers own the
 * string they get.
 */
#include "support/settings.h"

#include "platform/system.h"

namespace settings {
namespace {

std::string Read(const char* name, const char* fallback) {
    // A value that is found is returned as it stands; fallback serves only when the lookup yields
    // none.
    if (auto value = platform::GetEnvironmentText(name)) return *value;
    return fallback;
}

}  // namespace

std::string ContentUrl() {
    return Read("KELVANE_CONTENT_URL", KELVANE_DEFAULT_CONTENT_URL);
}
std::string TimeUrl() {
    return Read("KELVANE_TIME_URL", KELVANE_DEFAULT_TIME_URL);
}
std::string SigningKey() {
    return Read("KELVANE_SIGNING_KEY", KELVANE_DEFAULT_SIGNING_KEY);
}
std::string Referer() {
    return Read("KELVANE_REFERER", KELVANE_DEFAULT_REFERER);
}
std::string CollectorHost() {
    return Read("KELVANE_COLLECTOR_HOST", KELVANE_DEFAULT_COLLECTOR_HOST);
}
std::string CaBundle() {
    return Read("KELVANE_CA_BUNDLE", KELVANE_DEFAULT_CA_BUNDLE);
}
std::string CodesignCa() {
    return Read("KELVANE_CODESIGN_CA", KELVANE_DEFAULT_CODESIGN_CA);
}

}  // namespace settings
