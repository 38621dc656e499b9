/*
 * Finds the fields of a PE file that its Authenticode digest skips, and hashes the rest through
 * OpenSSL. ReadPeLayout comes first, following the DOS header to the PE signature, the COFF header
 * and the optional header. The offsets it gathers in a PeLayout steer both PeImageDigest and
 * CertificateEntryIsPkcsSignedData, so the layout must come from the same file they are given.
 * Nothing here verifies the signature itself.
 */
#include "platform/pe_image.h"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>

namespace platform {
namespace {

constexpr uint16_t kDosMagic = 0x5A4D;         // "MZ"
constexpr uint32_t kPeSignature = 0x00004550;  // "PE\0\0"
constexpr uint16_t kPe32Magic = 0x10B;
constexpr uint16_t kPe32PlusMagic = 0x20B;
constexpr uint64_t kDosHeaderSize = 64;
// Where the DOS header keeps the 32-bit file offset of the PE signature.
constexpr uint64_t kLfanewOffset = 0x3C;
constexpr uint64_t kCoffHeaderSize = 20;
constexpr uint64_t kOptionalHeaderSizeField = 16;  // within the COFF header
constexpr uint64_t kSizeOfHeadersField = 60;       // within the optional header
constexpr uint64_t kChecksumField = 64;
// Zero-based index in the data directories. Unlike the other entries, this one holds a file offset
// rather than a virtual address.
constexpr uint32_t kCertificateDirectory = 4;
constexpr uint64_t kDirectoryEntrySize = 8;
// A WIN_CERTIFICATE header: length, revision 2.0, type PKCS#7 SignedData.
constexpr uint32_t kWinCertificateHeader = 8;
constexpr uint16_t kWinCertRevision2 = 0x0200;
constexpr uint16_t kWinCertTypePkcsSignedData = 0x0002;

// Builds the value byte by byte, so the host's byte order and alignment do not matter: 4D 5A reads
// as 0x5A4D. A failed read leaves value unchanged.
template <typename T>
bool ReadLe(const PeFile& file, uint64_t offset, T& value) {
    uint8_t bytes[sizeof(T)];
    if (!file.ReadAt(offset, bytes, sizeof bytes)) return false;
    value = 0;
    for (size_t i = 0; i < sizeof(T); ++i) value |= static_cast<T>(bytes[i]) << (8 * i);
    return true;
}

}  // namespace

std::optional<PeLayout> ReadPeLayout(const PeFile& file) {
    const uint64_t size = file.Size();
    uint16_t dosMagic = 0;
    uint32_t lfanew = 0;
    if (size < kDosHeaderSize || !ReadLe(file, 0, dosMagic) || dosMagic != kDosMagic ||
        !ReadLe(file, kLfanewOffset, lfanew)) {
        return std::nullopt;
    }
    // Widened before adding, so a huge lfanew cannot wrap: 0xFFFFFFFF gives 0x100000003, which the
    // reads then refuse in a smaller file. The 4 skips the signature.
    const uint64_t coff = uint64_t{lfanew} + 4;
    uint32_t signature = 0;
    uint16_t optionalSize = 0;
    if (!ReadLe(file, lfanew, signature) || signature != kPeSignature ||
        !ReadLe(file, coff + kOptionalHeaderSizeField, optionalSize)) {
        return std::nullopt;
    }
    const uint64_t optional = coff + kCoffHeaderSize;
    const uint64_t optionalEnd = optional + optionalSize;
    uint16_t magic = 0;
    uint32_t sizeOfHeaders = 0;
    if (optionalEnd > size || !ReadLe(file, optional, magic) ||
        !ReadLe(file, optional + kSizeOfHeadersField, sizeOfHeaders)) {
        return std::nullopt;
    }
    PeLayout layout;
    if (magic == kPe32Magic) {
        layout.pe32Plus = false;
    } else if (magic == kPe32PlusMagic) {
        layout.pe32Plus = true;
    } else {
        return std::nullopt;
    }
    // PE32+ widens the stack and heap sizes to 64 bits, which moves the directory count 16 bytes
    // on. The checksum and header size fields lie before them, at the same offsets in both forms.
    const uint64_t rvaCountField = optional + (layout.pe32Plus ? 108 : 92);
    const uint64_t directories = rvaCountField + 4;
    uint32_t rvaCount = 0;
    // Index 4 exists only when at least five directories are declared.
    if (!ReadLe(file, rvaCountField, rvaCount) || rvaCount <= kCertificateDirectory) {
        return std::nullopt;
    }
    layout.checksumOffset = optional + kChecksumField;
    // For PE32+ this is optional + 108 + 4 + 4 * 8 = optional + 144; for PE32 it is optional +
    // 128.
    layout.certEntryOffset = directories + kCertificateDirectory * kDirectoryEntrySize;
    // The entry must be part of the optional header the file declares, or the digest would
    // leave out bytes that belong to something else.
    if (layout.certEntryOffset + kDirectoryEntrySize > optionalEnd) return std::nullopt;
    uint32_t certOffset = 0;
    uint32_t certSize = 0;
    if (!ReadLe(file, layout.certEntryOffset, certOffset) ||
        !ReadLe(file, layout.certEntryOffset + 4, certSize)) {
        return std::nullopt;
    }
    // The table fields stay 0, which PeImageDigest takes as a sign to hash up to the end of the
    // file.
    if (certSize == 0) return layout;  // not signed, but a PE file all the same
    // Bytes after the table would be covered by neither the digest nor the signature, so
    // anything could be appended there; the table must end the file.
    const uint64_t headersEnd = std::max<uint64_t>(sizeOfHeaders, optionalEnd);
    // The sum is taken in 64 bits and must match exactly: a table at 0x1000 of 0x200 bytes needs a
    // file of 0x1200 bytes.
    if (certOffset < headersEnd || uint64_t{certOffset} + certSize != size) return std::nullopt;
    layout.certTableOffset = certOffset;
    layout.certTableSize = certSize;
    return layout;
}

std::optional<std::vector<uint8_t>> PeImageDigest(const PeFile& file, const PeLayout& layout,
                                                  const std::string& digestName) {
    const EVP_MD* md = EVP_get_digestbyname(digestName.c_str());
    // A digest name OpenSSL does not know gives no digest.
    if (md == nullptr) return std::nullopt;
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(),
                                                                      &EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1) return std::nullopt;

    const uint64_t end = layout.certTableSize != 0 ? layout.certTableOffset : file.Size();
    // The ranges between the left-out fields, in file order.
    const std::pair<uint64_t, uint64_t> ranges[] = {
        {0, layout.checksumOffset},
        {layout.checksumOffset + 4, layout.certEntryOffset},
        {layout.certEntryOffset + kDirectoryEntrySize, end},
    };
    std::vector<uint8_t> buffer(1 << 20);
    for (const auto& [from, to] : ranges) {
        // An empty range is simply skipped, but a reversed one means the layout does not fit this
        // file.
        if (to < from) return std::nullopt;
        for (uint64_t at = from; at < to;) {
            // Large files pass through the 1 MiB buffer piece by piece: a range of 2.5 MiB takes
            // two full reads and one of half a MiB.
            const size_t chunk = static_cast<size_t>(std::min<uint64_t>(buffer.size(), to - at));
            if (!file.ReadAt(at, buffer.data(), chunk) ||
                EVP_DigestUpdate(ctx.get(), buffer.data(), chunk) != 1) {
                return std::nullopt;
            }
            at += chunk;
        }
    }
    std::vector<uint8_t> digest(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(ctx.get(), digest.data(), &length) != 1) return std::nullopt;
    // The buffer had room for the longest digest; only the bytes written are kept, 32 for SHA-256.
    digest.resize(length);
    return digest;
}

bool CertificateEntryIsPkcsSignedData(const PeFile& file, const PeLayout& layout) {
    // This also turns away an unsigned file, whose table size is 0.
    if (layout.certTableSize < kWinCertificateHeader) return false;
    uint32_t length = 0;
    uint16_t revision = 0;
    uint16_t type = 0;
    // The length counts its own 8-byte header, so it must exceed 8 to hold any signature data. It
    // may be shorter than the table, which can end in padding.
    return ReadLe(file, layout.certTableOffset, length) &&
           ReadLe(file, layout.certTableOffset + 4, revision) &&
           ReadLe(file, layout.certTableOffset + 6, type) && length > kWinCertificateHeader &&
           length <= layout.certTableSize && revision == kWinCertRevision2 &&
           type == kWinCertTypePkcsSignedData;
}

}  // namespace platform
