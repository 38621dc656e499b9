/*
 * Builds a small PE image in memory, 32-bit or 64-bit, by writing selected fields into a
 * zero-filled string. Each header's offset is computed from the one before it, from the DOS header
 * through the COFF and optional headers to the section table. Offsets that callers need later are
 * recorded in the returned fixture along the way. The little-endian helpers go through at(), so an
 * offset past the end throws instead of touching other memory.
 */
#include "tests/platform/pe_fixture.h"

namespace platform_test {

uint32_t GetU32(const std::string& bytes, size_t offset) {
    uint32_t value = 0;
    // Starts at the highest byte, so 78 56 34 12 reads as 0x12345678. The cast to uint8_t keeps
    // bytes from 0x80 up from being sign-extended into the rest of the value.
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<uint8_t>(bytes.at(offset + i));
    return value;
}

void PutU32(std::string& bytes, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes.at(offset + i) = static_cast<char>(value >> (8 * i));
}

void PutU16(std::string& bytes, size_t offset, uint16_t value) {
    for (int i = 0; i < 2; ++i) bytes.at(offset + i) = static_cast<char>(value >> (8 * i));
}

namespace {

void PutU64(std::string& bytes, size_t offset, uint64_t value) {
    for (int i = 0; i < 8; ++i) bytes.at(offset + i) = static_cast<char>(value >> (8 * i));
}

}  // namespace

PeFixture MakePeFixture(bool pe32Plus) {
    constexpr uint32_t kFileAlignment = 0x200;
    constexpr uint32_t kSectionAlignment = 0x1000;
    PeFixture pe;
    // One 0x200 block for the headers and one for the section. The 64-bit headers, the larger
    // ones, end at 0x1B0 and so fit the first block.
    pe.bytes.assign(2 * kFileAlignment, '\0');
    std::string& b = pe.bytes;

    b[0] = 'M';
    b[1] = 'Z';
    pe.lfanew = 0x80;
    PutU32(b, 0x3C, pe.lfanew);
    const std::string stub = "This program cannot be run in DOS mode.\r\r\n$";
    b.replace(0x4E, stub.size(), stub);

    // The explicit length keeps the two zero bytes; without it the string would end after "PE" and
    // the replacement would shorten the image, shifting all that follows.
    b.replace(pe.lfanew, 4, std::string("PE\0\0", 4));
    const uint32_t coff = pe.lfanew + 4;
    // The fixed fields plus 16 directory entries of 8 bytes: 112 + 128 = 240, or 96 + 128 = 224.
    const uint16_t optionalSize = pe32Plus ? 240 : 224;
    PutU16(b, coff + 0, pe32Plus ? 0x8664 : 0x014C);  // machine
    PutU16(b, coff + 2, 1);                           // one section
    PutU16(b, coff + 16, optionalSize);
    PutU16(b, coff + 18, pe32Plus ? 0x0022 : 0x0102);  // executable image

    const uint32_t opt = coff + 20;
    pe.optionalHeader = opt;
    PutU16(b, opt + 0, pe32Plus ? 0x20B : 0x10B);
    PutU32(b, opt + 4, kFileAlignment);      // size of code
    PutU32(b, opt + 16, kSectionAlignment);  // entry point
    PutU32(b, opt + 20, kSectionAlignment);  // base of code
    // The 64-bit form has no base of data; its 8-byte image base fills both slots, so the fields
    // from offset 32 line up again.
    if (pe32Plus) {
        PutU64(b, opt + 24, 0x140000000ull);  // image base
    } else {
        PutU32(b, opt + 24, kSectionAlignment);  // base of data
        PutU32(b, opt + 28, 0x400000);           // image base
    }
    PutU32(b, opt + 32, kSectionAlignment);
    PutU32(b, opt + 36, kFileAlignment);
    PutU16(b, opt + 40, 6);                      // operating system version
    PutU16(b, opt + 48, 6);                      // subsystem version
    PutU32(b, opt + 56, 2 * kSectionAlignment);  // size of image
    PutU32(b, opt + 60, kFileAlignment);         // size of headers
    pe.checksum = opt + 64;
    PutU16(b, opt + 68, 2);           // GUI subsystem
    const uint32_t sizes = opt + 72;  // stack and heap reserve and commit
    if (pe32Plus) {
        PutU64(b, sizes + 0, 0x100000);
        PutU64(b, sizes + 8, 0x1000);
        PutU64(b, sizes + 16, 0x100000);
        PutU64(b, sizes + 24, 0x1000);
    } else {
        PutU32(b, sizes + 0, 0x100000);
        PutU32(b, sizes + 4, 0x1000);
        PutU32(b, sizes + 8, 0x100000);
        PutU32(b, sizes + 12, 0x1000);
    }
    pe.rvaCount = opt + (pe32Plus ? 108 : 92);
    PutU32(b, pe.rvaCount, 16);
    // Skips the count itself and four 8-byte entries to reach the entry with index 4.
    pe.certEntry = pe.rvaCount + 4 + 4 * 8;

    const uint32_t section = opt + optionalSize;
    b.replace(section, 5, ".text");
    PutU32(b, section + 8, kFileAlignment);      // virtual size
    PutU32(b, section + 12, kSectionAlignment);  // virtual address
    PutU32(b, section + 16, kFileAlignment);     // size of raw data
    PutU32(b, section + 20, kFileAlignment);     // pointer to raw data
    PutU32(b, section + 36, 0x60000020);         // code, executable, readable

    pe.sectionData = kFileAlignment;
    for (uint32_t i = 0; i < kFileAlignment; ++i) {
        b[pe.sectionData + i] = static_cast<char>((i * 7 + 3) & 0xFF);
    }
    // The entry point equals the section's virtual address, so this first byte is where execution
    // would start.
    b[pe.sectionData] = static_cast<char>(0xC3);  // ret
    return pe;
}

}  // namespace platform_test
