#include "network/signed_url.h"

#include <json/json.h>

#include <cstdio>

#include "network/network_service.h"
#include "platform/calendar.h"
#include "support/md5.h"
#include "support/settings.h"

namespace {

// The classic reader, as for the file lists: it refuses a trailing comma or a byte-order mark
// that the newer reader's defaults would let through.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
bool ReadJson(const std::string& body, Json::Value& root) {
    Json::Reader reader;
    return reader.parse(body, root, false);
}
#pragma GCC diagnostic pop

}  // namespace

namespace {

// The latest second whose stamp could still have a four-digit year in some time zone
// (9999-12-31 23:59:59 UTC plus a day); anything later never reaches the calendar.
constexpr int64_t kLatestServerTime = 253402300799 + 86400;

// A stamp needs a four-digit year from 1970 on, in the computer's own time zone.
bool GivesUsableStamp(int64_t unixSeconds) {
    if (unixSeconds <= 0 || unixSeconds > kLatestServerTime) return false;
    const int year = platform::LocalTimeOf(unixSeconds).year;
    return year >= 1970 && year <= 9999;
}

}  // namespace

int64_t ParseServerTime(const std::string& body) {
    if (body.empty()) return 0;
    try {
        Json::Value root;
        if (!ReadJson(body, root)) return 0;
        // A root that is not an object, or a "time" that is no number, is as unusable as a
        // missing one.
        if (!root.isObject()) return 0;
        const Json::Value& time = root["time"];
        int64_t seconds = 0;
        if (time.isInt64()) {
            seconds = time.asInt64();
        } else if (time.type() == Json::realValue) {
            // A fraction is cut off, as jsoncpp's 64-bit reading does: seconds are all a stamp
            // needs. The range is checked here, before the conversion, which for a value just
            // past the 64-bit range would be undefined.
            const double real = time.asDouble();
            if (!(real > -1.0 && real < static_cast<double>(kLatestServerTime) + 1.0)) return 0;
            seconds = static_cast<int64_t>(real);
        } else {
            return 0;
        }
        return GivesUsableStamp(seconds) ? seconds : 0;
    } catch (...) {
        return 0;
    }
}

int64_t GetServerTime() {
    try {
        std::string errorText;
        std::string body = CTNSingleton<CTarnicNetworkService>::Instance()->FetchText(
            settings::TimeUrl(), {}, errorText, kServerTimeLimits);
        const int64_t serverTime = ParseServerTime(body);
        if (serverTime != 0) return serverTime;
    } catch (...) {
        // Out of memory while fetching: the computer's clock still answers.
    }
    return platform::CurrentUnixSeconds();
}

std::string ContentUrlTimestamp(int64_t unixSeconds) {
    const platform::LocalTime t = platform::LocalTimeOf(unixSeconds);
    char text[32] = {};
    std::snprintf(text, sizeof text, "%4d%02d%02d%02d%02d", t.year, t.month, t.day, t.hour,
                  t.minute);
    return text;
}

std::string SignContentUrl(const std::string& baseUrl, const std::string& path) {
    const std::string timestamp = ContentUrlTimestamp(GetServerTime());
    const std::string signature = Md5Hex(settings::SigningKey() + timestamp + path);
    return baseUrl + "/" + timestamp + "/" + signature + path;
}

std::vector<std::string> MakeContentHeaderLines() {
    return {"referer:" + settings::Referer(), "user-agent:tarnic.exe/6.0 tarnicproxy.exe/1.0"};
}
