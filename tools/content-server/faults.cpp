/*
 * Parses fault rules and picks the one that applies to a request. ParseFault reads a path pattern
 * and then options, all separated by semicolons, and throws std::invalid_argument for a rule it
 * refuses. SelectFault tries the faults in their order and advances the `matched` counter on which
 * fail-first depends.
 */
#include "faults.h"

#include <fnmatch.h>

#include <stdexcept>

#include "numbers.h"

namespace content_server {
namespace {

int64_t ToNumber(const std::string& key, const std::string& value) {
    const int64_t n = ParseInteger("fault option " + key, value);
    // Negative values are refused because a negative failFirst stands for "not set" below.
    if (n < 0) throw std::invalid_argument("fault option " + key + " must not be negative");
    return n;
}

bool Matches(const std::string& pattern, const std::string& path) {
    return !path.empty() && ::fnmatch(pattern.c_str(), path.c_str(), 0) == 0;
}

}  // namespace

Fault ParseFault(const std::string& rule) {
    Fault fault;
    fault.rule = rule;
    size_t start = 0;
    bool first = true;
    // `<=` gives an empty rule one pass, in which the missing pattern is reported.
    while (start <= rule.size()) {
        size_t end = rule.find(';', start);
        if (end == std::string::npos) end = rule.size();
        const std::string item = rule.substr(start, end - start);
        start = end + 1;
        if (first) {
            if (item.empty()) throw std::invalid_argument("fault needs a path pattern: " + rule);
            fault.pattern = item;
            first = false;
            continue;
        }
        if (item.empty()) continue;
        const size_t eq = item.find('=');
        const std::string key = item.substr(0, eq);
        // Only the first '=' splits, so "redirect=/x?a=1" keeps "/x?a=1" whole. A value cannot
        // contain ';'.
        const std::string value = eq == std::string::npos ? "" : item.substr(eq + 1);
        if (key == "status") {
            fault.status = static_cast<int>(ToNumber(key, value));
            if (fault.status < 100 || fault.status > 599)
                throw std::invalid_argument("fault status must be 100..599: " + value);
        } else if (key == "body") {
            fault.body = value;
        } else if (key == "redirect") {
            fault.redirect = value;
        } else if (key == "delay-ms") {
            fault.delayMs = ToNumber(key, value);
        } else if (key == "stall-after") {
            fault.stallAfter = ToNumber(key, value);
        } else if (key == "stall-ms") {
            fault.stallMs = ToNumber(key, value);
        } else if (key == "drop-after") {
            fault.dropAfter = ToNumber(key, value);
        } else if (key == "rate") {
            fault.rate = ToNumber(key, value);
        } else if (key == "extra-bytes") {
            fault.extraBytes = ToNumber(key, value);
        } else if (key == "no-length") {
            if (!value.empty()) throw std::invalid_argument("no-length takes no value: " + rule);
            fault.noLength = true;
        } else if (key == "endless") {
            fault.endless = value.empty() ? std::string("0123456789") : value;
        } else if (key == "fail-first") {
            fault.failFirst = ToNumber(key, value);
        } else {
            throw std::invalid_argument("unknown fault option '" + key + "' in: " + rule);
        }
    }
    // Runs before the fail-first default, so "body=x;fail-first=2" answers with 200 and not 503.
    if (fault.body && fault.status == 0) fault.status = 200;
    // "fail the first K" alone means: answer those with a server error, then recover.
    if (fault.failFirst >= 0 && fault.status == 0 && fault.redirect.empty() &&
        !fault.ShapesTransfer() && fault.delayMs == 0 && !fault.endless)
        fault.status = 503;
    return fault;
}

// The result points into `faults` and is good only while that vector is unchanged; null when no
// fault applies.
const Fault* SelectFault(const std::vector<Fault>& faults, const std::string& rawPath,
                         const std::string& contentPath) {
    for (const auto& fault : faults) {
        if (!Matches(fault.pattern, rawPath) && !Matches(fault.pattern, contentPath)) continue;
        // Yields the count before this request: with fail-first=2, requests seeing 0 and 1 fail,
        // and the third sees 2 and moves on to later rules. The count is per rule, not per path,
        // and being atomic gives concurrent requests different numbers.
        const int64_t seen = fault.matched->fetch_add(1);
        if (fault.failFirst >= 0 && seen >= fault.failFirst) continue;  // recovered
        return &fault;
    }
    return nullptr;
}

}  // namespace content_server
