#include "support/md5.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Md5Case {
    std::string input;
    const char* digest;
};

}  // namespace

TEST(Md5Hex, Rfc1321TestSuite) {
    const Md5Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases) EXPECT_EQ(Md5Hex(c.input), c.digest) << '"' << c.input << '"';
}

TEST(Md5Hex, HashesEveryByteIncludingZeroAndHighBytes) {
    const Md5Case cases[] = {
        // Embedded zero bytes must not end the input.
        {std::string("\0", 1), "93b885adfe0da089cdf634904fd59f71"},
        {std::string("a\0b", 3), "70350f6027bce3713f6b76473084309b"},
        // Bytes above 127 (here the UTF-8 of "中文") are taken as they are.
        {"\xe4\xb8\xad\xe6\x96\x87", "a7bac2239fcdcb3a067903d8077c4a07"},
        {std::string("\xff\x80\x00\x7f", 4), "f5a2d8b473a77f549ce577d866ec9506"},
    };
    for (const auto& c : cases) EXPECT_EQ(Md5Hex(c.input), c.digest);
}

TEST(Md5Hex, AlwaysThirtyTwoLowercaseDigits) {
    // This input's digest begins with zero nibbles, which must still be written.
    const std::string digest = Md5Hex("363");
    EXPECT_EQ(digest, "00411460f7c92d2124a67ea0f4cb5f85");
    for (int i = 0; i < 64; ++i) {
        const std::string d = Md5Hex(std::string(static_cast<size_t>(i), 'x'));
        ASSERT_EQ(d.size(), 32u);
        EXPECT_EQ(d.find_first_not_of("0123456789abcdef"), std::string::npos) << d;
    }
}
