#include "support/md5.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

// Computed here rather than through the crypto library: a library configured to offer no MD5
// (a FIPS-only default provider, say) would otherwise leave every URL unsigned, and signing
// must not fail on any input.

namespace {

struct Md5State {
    uint32_t length[2] = {0, 0};  // message length in bits, low word first
    uint32_t chain[4] = {0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u};
    unsigned char block[64] = {};
};

constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

constexpr int kShift[64] = {
    7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 5,  9,  14, 20, 5,  9,
    14, 20, 5,  9,  14, 20, 5,  9,  14, 20, 4,  11, 16, 23, 4,  11, 16, 23, 4,  11, 16, 23,
    4,  11, 16, 23, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21,
};

inline uint32_t RotateLeft(uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}

// Little-endian words whatever the host's byte order.
inline uint32_t LoadWord(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void Transform(uint32_t chain[4], const unsigned char* block) {
    uint32_t x[16];
    for (int i = 0; i < 16; ++i) x[i] = LoadWord(block + 4 * i);
    uint32_t a = chain[0], b = chain[1], c = chain[2], d = chain[3];
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            g = (5 * i + 1) & 15;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) & 15;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) & 15;
        }
        const uint32_t next = b + RotateLeft(a + f + kSine[i] + x[g], kShift[i]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
    chain[0] += a;
    chain[1] += b;
    chain[2] += c;
    chain[3] += d;
    volatile uint32_t* wipe = x;
    for (int i = 0; i < 16; ++i) wipe[i] = 0;
}

void Wipe(Md5State& state) {
    volatile unsigned char* p = reinterpret_cast<volatile unsigned char*>(&state);
    for (size_t i = 0; i < sizeof state; ++i) p[i] = 0;
}

}  // namespace

std::string Md5Hex(std::string bytes) {
    Md5State state;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t size = bytes.size();
    const uint64_t bits = static_cast<uint64_t>(size) * 8u;
    state.length[0] = static_cast<uint32_t>(bits);
    state.length[1] = static_cast<uint32_t>(bits >> 32);

    // Whole blocks straight from the input: one pass, no copy.
    size_t offset = 0;
    for (; size - offset >= 64; offset += 64) Transform(state.chain, data + offset);

    // The tail, the 0x80 marker, zeros, and the bit length in the last eight bytes; one more
    // block when the tail leaves no room for the length.
    const size_t tail = size - offset;
    if (tail != 0) std::memcpy(state.block, data + offset, tail);
    state.block[tail] = 0x80;
    if (tail >= 56) {
        Transform(state.chain, state.block);
        std::memset(state.block, 0, sizeof state.block);
    }
    for (int i = 0; i < 4; ++i) {
        state.block[56 + i] = static_cast<unsigned char>(state.length[0] >> (8 * i));
        state.block[60 + i] = static_cast<unsigned char>(state.length[1] >> (8 * i));
    }
    Transform(state.chain, state.block);

    unsigned char digest[16];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            digest[4 * i + j] = static_cast<unsigned char>(state.chain[i] >> (8 * j));
    Wipe(state);

    static constexpr char kDigits[] = "0123456789abcdef";
    // The only allocation; a failure here throws before any digest text exists.
    std::string hex(32, '0');
    for (int i = 0; i < 16; ++i) {
        hex[2 * i] = kDigits[digest[i] >> 4];
        hex[2 * i + 1] = kDigits[digest[i] & 0x0f];
    }
    return hex;
}
