#pragma once
// Whole numbers from command-line and fault option text.
#include <cstdint>
#include <stdexcept>
#include <string>

namespace content_server {

// The whole text as a decimal integer; throws std::invalid_argument naming the option.
inline int64_t ParseInteger(const std::string& option, const std::string& value) {
    size_t used = 0;
    int64_t n = 0;
    try {
        n = std::stoll(value, &used);
    } catch (...) {
        used = 0;
    }
    if (value.empty() || used != value.size())
        throw std::invalid_argument(option + " needs a number, got '" + value + "'");
    return n;
}

}  // namespace content_server
