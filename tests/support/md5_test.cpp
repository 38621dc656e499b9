#include "support/md5.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/platform/scoped_env.h"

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

// A crypto library configured to fetch only FIPS-approved algorithms offers no MD5; signing
// must not depend on that configuration.
TEST(Md5Hex, WorksWhenTheCryptoLibraryOffersNoMd5) {
    const std::string folder = ::testing::TempDir();
    const std::string config = folder + "/kelvane_md5_fips_only.cnf";
    {
        std::FILE* file = std::fopen(config.c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fputs(
            "openssl_conf = openssl_init\n"
            "[openssl_init]\n"
            "alg_section = evp_properties\n"
            "[evp_properties]\n"
            "default_properties = fips=yes\n",
            file);
        std::fclose(file);
    }
    scoped_env_detail::Set("OPENSSL_CONF", config.c_str());
    ASSERT_EQ(OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CONFIG, nullptr), 1);
    // The configuration took: the library itself now refuses MD5.
    EVP_MD* fetched = EVP_MD_fetch(nullptr, "MD5", nullptr);
    const bool libraryRefuses = fetched == nullptr;
    EVP_MD_free(fetched);
    ASSERT_TRUE(libraryRefuses) << "the FIPS-only configuration was not applied";

    std::string digest;
    EXPECT_NO_THROW(digest = Md5Hex("abc"));
    EXPECT_EQ(digest, "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(Md5Hex(std::string(1000, 'k') + "/24197/1.0/a.bin").size(), 32u);
    std::remove(config.c_str());
}

// Lengths around the block and padding boundaries; the digests are those of an independent
// MD5 over the bytes (i * 131 + 7) mod 256.
TEST(Md5Hex, BlockBoundariesMatchAReferenceDigest) {
    const struct {
        size_t length;
        const char* digest;
    } cases[] = {
        {0, "d41d8cd98f00b204e9800998ecf8427e"},   {1, "89e74e640b8c46257a29de0616794d5d"},
        {55, "852e13533f66e414bbbbb3348de4f81f"},  {56, "98e8cb3457434649644b5fe9f4e5e4fa"},
        {57, "d04618e1f7181650056a79ed93eaef2a"},  {63, "c9803ddca3b148d91d5f214be64197d4"},
        {64, "bc00c8534af1e5aef0ede584d8ad5bc3"},  {65, "4e114d3e0baf5ace365e0552a3273291"},
        {119, "e0c0cb3cbc027ba4d5a6c983754f2dc1"}, {120, "3d7a96a57e721a4e2c2cbe55937e10e2"},
        {128, "154b8c17cfb174384edd9557e3e64e2b"}, {1000, "0b8ae90ded6089334e353eb2669ab5e6"},
    };
    for (const auto& c : cases) {
        std::string input(c.length, '\0');
        for (size_t i = 0; i < c.length; ++i) input[i] = static_cast<char>(i * 131 + 7);
        EXPECT_EQ(Md5Hex(input), c.digest) << "length " << c.length;
    }
}
