/*
 * Checks the two steps that tell whether a file on disk matches its list entry: reading the CRC
 * text, and comparing size and CRC-32. The second test writes one real file, takes its CRC
 * straight from zlib, then changes one thing at a time in copies of the entry.
 */
#include "download/intact_file.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>

#include "tests/download/temp_folder.h"

namespace {

TEST(ParseCrcTextTest, AcceptsEightHexDigitsOfEitherCaseOnly) {
    EXPECT_EQ(ParseCrcText("0a1b2c3d"), 0x0a1b2c3du);
    EXPECT_EQ(ParseCrcText("DEADBEEF"), 0xdeadbeefu);
    EXPECT_EQ(ParseCrcText("DeadBeef"), 0xdeadbeefu);
    EXPECT_EQ(ParseCrcText("00000000"), 0u);
    // Four of these have eight characters, but a blank, a sign, "x" and "g" are no hex digits. The
    // last is 0xdeadbeef in decimal, ten digits long.
    for (const char* bad : {"", "1234567", "123456789", "0x123456", " 1234567", "1234567g",
                            "-1234567", "3735928559"}) {
        EXPECT_FALSE(ParseCrcText(bad)) << bad;
    }
}

TEST(IsFileIntactTest, SizeAndCrcMustBothMatch) {
    TempFolder dir;
    // Larger than one read block, so the CRC is carried across blocks.
    std::string data(kCrcBlockSize * 2 + 123, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + 3);
    dir.Write("sub/data.bin", data);
    // Eight digits and the closing NUL. The zero padding matters, since shorter text does not
    // parse.
    char crc[9];
    std::snprintf(crc, sizeof crc, "%08lx",
                  crc32(0, reinterpret_cast<const Bytef*>(data.data()), data.size()));

    FileEntry entry;
    entry.installDir = dir.Path();
    entry.path = "sub/data.bin";
    entry.fileSize = data.size();
    entry.crc = crc;
    EXPECT_TRUE(IsFileIntact(entry));

    FileEntry upper = entry;
    for (char& c : upper.crc) c = static_cast<char>(std::toupper(c));
    EXPECT_TRUE(IsFileIntact(upper));

    FileEntry wrongSize = entry;
    wrongSize.fileSize += 1;
    EXPECT_FALSE(IsFileIntact(wrongSize));

    FileEntry otherForm = entry;
    // Ten characters are no readable CRC, so the check fails although the file's bytes are right.
    otherForm.crc = "0x" + entry.crc;
    EXPECT_FALSE(IsFileIntact(otherForm));

    FileEntry missing = entry;
    missing.path = "sub/none.bin";
    EXPECT_FALSE(IsFileIntact(missing));

    FileEntry folder = entry;
    folder.path = "sub";
    folder.fileSize = 0;
    EXPECT_FALSE(IsFileIntact(folder));

    data[kCrcBlockSize + 5] ^= 1;  // same size, one bit changed in the second block
    dir.Write("sub/data.bin", data);
    EXPECT_FALSE(IsFileIntact(entry));
}

}  // namespace
