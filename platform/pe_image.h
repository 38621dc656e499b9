#pragma once
// The parts of a Windows program file (PE32 or PE32+) that its Authenticode signature covers
// or leaves out. Files handed to this reader come from the network: every offset and size is
// checked against the file before it is used.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// An open regular file read by offset; reads outside the file fail instead of running short.
class PeFile {
  public:
    // Opens path for reading; false for anything but a readable regular file.
    bool Open(const std::string& path);
    ~PeFile();
    PeFile() = default;
    PeFile(const PeFile&) = delete;
    PeFile& operator=(const PeFile&) = delete;

    uint64_t Size() const { return size_; }
    bool ReadAt(uint64_t offset, void* out, size_t length) const;

  private:
    // A descriptor, or a Windows handle (INVALID_HANDLE_VALUE reads -1 too).
    intptr_t handle_ = -1;
    uint64_t size_ = 0;
};

struct PeLayout {
    bool pe32Plus = false;
    uint64_t checksumOffset = 0;   // the 4-byte image checksum, left out of the digest
    uint64_t certEntryOffset = 0;  // the 8-byte certificate-table directory entry, left out
    uint64_t certTableOffset = 0;  // the certificate table itself; 0 when there is none
    uint32_t certTableSize = 0;
};

// The layout of a well-formed PE file, or nothing when the headers are not those of one or
// the certificate table does not lie within the file, after the headers, at its very end.
std::optional<PeLayout> ReadPeLayout(const PeFile& file);

// Whether the certificate table begins with a WIN_CERTIFICATE of revision 2.0 holding PKCS#7
// SignedData, of a length within the table: the only entry a signed program may carry.
bool CertificateEntryIsPkcsSignedData(const PeFile& file, const PeLayout& layout);

// The Authenticode image digest: every byte of the file in order, except the checksum, the
// certificate-table entry and the certificate table. digestName is an OpenSSL digest name.
std::optional<std::vector<uint8_t>> PeImageDigest(const PeFile& file, const PeLayout& layout,
                                                  const std::string& digestName);

}  // namespace platform
