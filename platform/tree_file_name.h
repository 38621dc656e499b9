#pragma once
// The name a TreeFileWriter gives a file until it takes its final name: ".kelvane-", sixteen
// lower-case hexadecimal digits, ".part". Both systems make and recognise exactly this shape, so
// the clean-up of files left by a killed run can never take a name the writer did not make.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::tree_file_name {

inline constexpr std::string_view kPrefix = ".kelvane-";
inline constexpr std::string_view kSuffix = ".part";
inline constexpr size_t kDigits = 16;

// A per-process count is mixed into the random bits, so that two writers of one process never
// get the same name even when the system's source of randomness repeats itself.
template <typename Char>
std::basic_string<Char> Make(uint64_t random) {
    static std::atomic<uint64_t> counter{0};
    random ^= counter.fetch_add(1) * 0x9E3779B97F4A7C15ull;
    std::basic_string<Char> name(kPrefix.begin(), kPrefix.end());
    for (int shift = 60; shift >= 0; shift -= 4)
        name.push_back(static_cast<Char>("0123456789abcdef"[(random >> shift) & 0xF]));
    name.append(kSuffix.begin(), kSuffix.end());
    return name;
}

template <typename Char>
bool Matches(std::basic_string_view<Char> name) {
    if (name.size() != kPrefix.size() + kDigits + kSuffix.size()) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        const Char c = name[i];
        if (i < kPrefix.size()) {
            if (c != static_cast<Char>(kPrefix[i])) return false;
        } else if (i < kPrefix.size() + kDigits) {
            if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
        } else if (c != static_cast<Char>(kSuffix[i - kPrefix.size() - kDigits])) {
            return false;
        }
    }
    return true;
}

// What one try at making the file under a new temporary name came to.
enum class Try { Made, NameTaken, Failed };

// Hands make a new name from newName until make has made the file (true), fails for a reason
// other than the name being taken, or sixteen names in a row were taken.
template <typename NewName, typename MakeFile>
bool MakeUnderNewName(NewName newName, MakeFile make) {
    for (int tries = 0; tries < 16; ++tries) {
        switch (make(newName())) {
            case Try::Made:
                return true;
            case Try::Failed:
                return false;
            case Try::NameTaken:
                break;
        }
    }
    return false;
}

}  // namespace platform::tree_file_name
