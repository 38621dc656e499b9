// The time endpoint's answer: any time it accepts makes a well-formed twelve-digit stamp.
#include <cstdlib>
#include <string>

#include "fuzz_check.h"
#include "network/signed_url.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A zone with daylight saving and a half-hour offset makes the calendar work hardest.
    ::setenv("TZ", "Australia/Adelaide", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    const int64_t seconds = ParseServerTime(body);
    if (seconds == 0) return 0;
    const std::string stamp = ContentUrlTimestamp(seconds);
    FUZZ_CHECK(stamp.size() == 12);
    for (const char c : stamp) FUZZ_CHECK(c >= '0' && c <= '9');
    FUZZ_CHECK(stamp.compare(0, 4, "1970") >= 0);
    return 0;
}
