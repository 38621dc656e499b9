#pragma once
// Signed content URLs (base/<YYYYMMDDHHMM>/<md5(key + timestamp + path)><path>), the server
// clock they are stamped with, and the two header lines every content request carries.
#include <cstdint>
#include <string>
#include <vector>

// Seconds since 1970 UTC from the time endpoint; the computer's clock whenever the answer is
// unusable. Never fails and never throws.
int64_t GetServerTime();

// The timestamp is the server time in the computer's local time zone, seconds dropped. The
// path is signed exactly as given (it begins with "/").
std::string SignContentUrl(const std::string& baseUrl, const std::string& path);

// Timestamp text of SignContentUrl for a given time: 12 digits, local time zone.
std::string ContentUrlTimestamp(int64_t unixSeconds);

// "referer:<domain>", then the fixed user-agent line.
std::vector<std::string> MakeContentHeaderLines();

// The time endpoint's body read as a server time, a fraction cut off; 0 when it holds no usable
// time: no "time" number, or one whose stamp would not have a four-digit year from 1970 on.
int64_t ParseServerTime(const std::string& body);
