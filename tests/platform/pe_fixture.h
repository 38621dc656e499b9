#pragma once
// The smallest well-formed Windows program files: headers, one code section, no signature.
// Offsets of the fields the signature tests tamper with are exposed with them.
#include <cstdint>
#include <string>

namespace platform_test {

struct PeFixture {
    std::string bytes;
    uint32_t lfanew = 0;          // offset of "PE\0\0"
    uint32_t optionalHeader = 0;  // offset of the optional header
    uint32_t checksum = 0;        // offset of the image checksum
    uint32_t rvaCount = 0;        // offset of NumberOfRvaAndSizes
    uint32_t certEntry = 0;       // offset of the certificate-table directory entry
    uint32_t sectionData = 0;     // offset of the code section's bytes
};

PeFixture MakePeFixture(bool pe32Plus);

// Little-endian field access on a file image.
uint32_t GetU32(const std::string& bytes, size_t offset);
void PutU32(std::string& bytes, size_t offset, uint32_t value);
void PutU16(std::string& bytes, size_t offset, uint16_t value);

}  // namespace platform_test
