/*
 * Checks that a program's signature is accepted only when its bytes, its signer's chain and its
 * time stamp all hold up. The suite first makes one set of certificates, an unsigned program and a
 * signed copy, which the tests share. A test then either signs the unsigned program anew with
 * another signer, digest, chain or time stamp, or has Variant change a copy of the signed one.
 * Verify judges the result against a file of trusted roots. Rows that Wine judges otherwise go
 * through WineGaps and end in a skip.
 */
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/program_signature.h"
#include "platform/text.h"
#include "tests/platform/pe_fixture.h"
#include "tests/platform/scoped_env.h"
#include "tests/platform/scratch_folder.h"
#include "tests/platform/signing_lab.h"
#include "tests/platform/system_trust.h"

namespace {

using platform_test::GetU32;
using platform_test::Identity;
using platform_test::MakePeFixture;
using platform_test::PeFixture;
using platform_test::PutU16;
using platform_test::PutU32;
using platform_test::ReadFile;
using platform_test::ScratchFolder;
using platform_test::SigningLab;
using platform_test::SystemStoreHoldsTestRoots;
using platform_test::TrustInSystemStore;
using platform_test::WriteFile;

// Sets only the digest and the embedded certificates; the time stamp fields keep their defaults,
// and tests that need them fill in SignOptions themselves.
SigningLab::SignOptions Options(const std::string& digest, const std::vector<std::string>& chain) {
    SigningLab::SignOptions options;
    options.digest = digest;
    options.chain = chain;
    return options;
}

// Passes the anchors explicitly. The form with the path alone, used by the last test, takes them
// from the KELVANE_CODESIGN_CA setting instead.
bool Verify(const std::string& path, const std::string& anchors) {
    return platform::VerifyProgramSignature(platform::Utf8ToUtf16(path), anchors);
}

// The Windows build's tests run under Wine, whose WinVerifyTrust and chain engine judge some
// signatures otherwise than real Windows does. A row Wine cannot show is left out there and
// named in a skip at the end of its test, so that the rest of the table still runs.
class WineGaps {
  public:
    // True when the row is left out: only under Wine, and only a row marked so.
    bool LeftOut(const char* row, bool wineCannotShow) {
#if defined(_WIN32)
        if (wineCannotShow) {
            // The first name goes in bare and later ones after a comma, so two rows read as "no
            // usage named, key not for signatures".
            rows_ += rows_.empty() ? row : std::string(", ") + row;
            return true;
        }
#else
        (void)row;
        (void)wineCannotShow;
#endif
        return false;
    }
    // Stays true outside Windows, where LeftOut records nothing, so the tests end there without a
    // skip.
    bool Empty() const {
        return rows_.empty();
    }
    const std::string& Rows() const {
        return rows_;
    }

  private:
    // Names of the rows left out so far, for the skip message.
    std::string rows_;
};

// The certificates are made once: key generation and signing take a moment each.
class ProgramSignature : public ::testing::Test {
  protected:
    // The order of the members matters: signing is initialised with the path of dir, so dir must
    // come first, and it is also destroyed last, after everything that uses its folder.
    struct Lab {
        ScratchFolder dir;
        SigningLab signing{dir.Path().string()};
        Identity root;
        Identity otherRoot;
        Identity signer;
        Identity intermediate;
        Identity signerViaIntermediate;
        PeFixture pe32 = MakePeFixture(false);
        PeFixture pe32Plus = MakePeFixture(true);
        // This and signed32 are paths of files in dir, not their contents.
        std::string unsigned32;
        std::string signed32;  // PE32, SHA-256, signed by signer
    };
    // Shared by the whole suite, so tests must leave its files as they are; Variant and the
    // signing calls write into scratch_ instead.
    static inline std::unique_ptr<Lab> lab_;

    // Runs once before the first test. Order counts: the root must exist before the signer and the
    // intermediate are issued from it, and the intermediate before its own signer.
    static void SetUpTestSuite() {
        lab_ = std::make_unique<Lab>();
        Lab& l = *lab_;
        l.root = l.signing.MakeCa("Kelvane Test Root");
        // Windows asks the system's store even when anchors are given, so the root has to be there
        // as well.
        EXPECT_TRUE(TrustInSystemStore(l.root.cert));
        // Deliberately not put into the system's store: it plays the root that nobody trusts.
        l.otherRoot = l.signing.MakeCa("Somebody Else");
        l.signer = l.signing.MakeCodeSigner("Kelvane Signer", l.root);
        // CA:TRUE and keyCertSign are what allow this certificate to issue others.
        l.intermediate =
            l.signing.Issue("Kelvane Intermediate", l.root,
                            {"basicConstraints=critical,CA:TRUE", "keyUsage=critical,keyCertSign"});
        l.signerViaIntermediate = l.signing.MakeCodeSigner("Kelvane Leaf", l.intermediate);
        l.unsigned32 = l.dir / "unsigned.exe";
        WriteFile(l.unsigned32, l.pe32.bytes);
        l.signed32 = l.dir / "signed.exe";
        // The starting point of each Variant, and the reference for the offsets used by the tests
        // that damage bytes.
        l.signing.Sign(l.unsigned32, l.signed32, l.signer);
    }
    // Releases the lab here, which removes its folder, rather than leaving that to the destruction
    // of statics at program exit.
    static void TearDownTestSuite() { lab_.reset(); }

    // Valid only between SetUpTestSuite and TearDownTestSuite; outside that span lab_ is null.
    Lab& L() { return *lab_; }
    // The path of the root's certificate file, not the certificate text.
    std::string Anchors() { return L().root.cert; }

    // A copy of the signed PE32 program, changed by edit, written to a file of its own.
    template <typename Edit>
    std::string Variant(const std::string& name, Edit edit) {
        // Works on a copy in memory, so edit may change bytes or the length without touching the
        // shared file. Using a name again overwrites the earlier variant.
        std::string bytes = ReadFile(L().signed32);
        edit(bytes);
        const std::string path = scratch_ / name;
        WriteFile(path, bytes);
        return path;
    }

    // Made anew for each test, unlike the lab's folder.
    ScratchFolder scratch_;
};

// Covers three digests, both header formats and a chain of two steps. The last row embeds the
// intermediate; RejectsSignersTheAnchorsDoNotVouchFor shows that the same signer fails without it.
TEST_F(ProgramSignature, AcceptsProgramsSignedUnderTheAnchors) {
    const std::string unsigned64 = scratch_ / "unsigned64.exe";
    WriteFile(unsigned64, L().pe32Plus.bytes);
    struct Case {
        const char* name;
        std::string input;
        Identity signer;
        std::string digest;
        std::vector<std::string> chain;
    } cases[] = {
        {"PE32 SHA-256", L().unsigned32, L().signer, "sha256", {}},
        {"PE32 SHA-1", L().unsigned32, L().signer, "sha1", {}},
        {"PE32 SHA-512", L().unsigned32, L().signer, "sha512", {}},
        {"PE32+ SHA-256", unsigned64, L().signer, "sha256", {}},
        {"through an intermediate",
         L().unsigned32,
         L().signerViaIntermediate,
         "sha256",
         {L().intermediate.cert}},
    };
    for (const auto& c : cases) {
        // A folder with spaces and Chinese characters, as the user may choose it.
        const std::string out = scratch_ / (std::string("游戏 目录/") + c.name + ".exe");
        // The folder must exist before Sign writes into it; when an earlier row has already made
        // it, the call does nothing.
        std::filesystem::create_directories(std::filesystem::u8path(scratch_ / "游戏 目录"));
        ASSERT_TRUE(L().signing.Sign(c.input, out, c.signer, Options(c.digest, c.chain))) << c.name;
        EXPECT_TRUE(Verify(out, Anchors())) << c.name;
    }
}

// The headers take 0x200 bytes and the code another 0x200, so the last signed byte is at 0x3FF and
// the signature starts at 0x400. The rows around the checksum pin the gap in the digest to exactly
// four bytes: offsets 0 and 3 may change, offset 4 may not.
TEST_F(ProgramSignature, AnyChangeToTheSignedBytesIsCaught) {
    const PeFixture& pe = L().pe32;
    struct Case {
        const char* name;
        uint32_t offset;
        bool stillValid;
    } cases[] = {
        {"code byte", pe.sectionData + 0x100, false},
        {"first byte of the code", pe.sectionData, false},
        {"last byte before the signature", 2 * 0x200 - 1, false},
        {"DOS stub", 0x50, false},
        {"time stamp in the file header", pe.lfanew + 8, false},
        {"byte right after the checksum", pe.checksum + 4, false},
        {"byte right before the certificate entry", pe.certEntry - 1, false},
        // The checksum is left out of the digest, so tools may fix it up after signing.
        {"checksum", pe.checksum, true},
        {"checksum, last byte", pe.checksum + 3, true},
    };
    // Without this baseline the rows expecting a refusal could pass for an unrelated reason.
    ASSERT_TRUE(Verify(L().signed32, Anchors()));
    for (const auto& c : cases) {
        // Flipping one bit guarantees that the byte really changes, and at() throws instead of
        // writing past the end should an offset be wrong.
        const std::string path =
            Variant("changed.exe", [&](std::string& b) { b.at(c.offset) ^= 0x01; });
        EXPECT_EQ(Verify(path, Anchors()), c.stillValid) << c.name;
    }
}

TEST_F(ProgramSignature, RejectsWhatIsNotASignedProgram) {
    const std::string signedBytes = ReadFile(L().signed32);
    // A folder with a program's name: it exists, but cannot be read as a file.
    std::filesystem::create_directories(scratch_ / "folder.exe");
    struct Case {
        const char* name;
        std::string path;
    };
    // The cuts fall into different regions: 0x100 is inside the headers, 0x300 inside the code,
    // and 0x400 + 16 leaves just the first 16 bytes of the certificate table. The last row loses a
    // single byte.
    std::vector<Case> cases = {
        {"unsigned", L().unsigned32},
        {"missing", scratch_ / "missing.exe"},
        {"folder", scratch_ / "folder.exe"},
        {"empty", Variant("empty.exe", [](std::string& b) { b.clear(); })},
        {"text", Variant("text.exe", [](std::string& b) { b = "#!/bin/sh\necho hello\n"; })},
        {"MZ only", Variant("mz.exe", [](std::string& b) { b.resize(2); })},
        {"truncated headers", Variant("t1.exe", [](std::string& b) { b.resize(0x100); })},
        {"truncated body", Variant("t2.exe", [](std::string& b) { b.resize(0x300); })},
        {"signature cut off", Variant("t3.exe", [](std::string& b) { b.resize(0x400 + 16); })},
        {"last byte cut off", Variant("t4.exe", [](std::string& b) { b.pop_back(); })},
    };
#if !defined(_WIN32)
    // Opening a FIFO for reading normally blocks until someone opens it for writing, which nobody
    // does here.
    const std::string fifo = scratch_ / "fifo.exe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);  // must not hang the check
    cases.push_back({"fifo", fifo});
#endif
    for (const auto& c : cases) EXPECT_FALSE(Verify(c.path, Anchors())) << c.name;
#if defined(_WIN32)
    // Comes after the loop because a skip returns from the test at once.
    GTEST_SKIP() << "no FIFO can be made in a Windows folder: the other kinds were tried";
#endif
}

TEST_F(ProgramSignature, RejectsSignersTheAnchorsDoNotVouchFor) {
    SigningLab& lab = L().signing;
    // This certificate and the next two come straight from the trusted root, so only their usage
    // fields can get them refused.
    const Identity serverOnly =
        lab.Issue("Web Server", L().root,
                  {"basicConstraints=CA:FALSE", "keyUsage=critical,digitalSignature",
                   "extendedKeyUsage=serverAuth"});
    // Names no extended key usage at all, which must not be read as permission to sign code.
    const Identity noUsage = lab.Issue("No Usage", L().root, {"basicConstraints=CA:FALSE"});
    // Has the code signing purpose, but its key may only encipher keys, not make signatures.
    const Identity noDigitalSignature =
        lab.Issue("Encipher Only", L().root,
                  {"basicConstraints=CA:FALSE", "keyUsage=critical,keyEncipherment",
                   "extendedKeyUsage=codeSigning"});
    // An intermediate limited to web servers cannot vouch for code.
    const Identity webIntermediate =
        lab.Issue("Web Intermediate", L().root,
                  {"basicConstraints=critical,CA:TRUE", "keyUsage=critical,keyCertSign",
                   "extendedKeyUsage=serverAuth"});
    // The signer itself is in order; the limit sits one step above it in the chain.
    const Identity underWeb = lab.MakeCodeSigner("Under Web", webIntermediate);
    // A leaf that is not a CA cannot issue a signer.
    const Identity underLeaf = lab.MakeCodeSigner("Under Leaf", L().signer);
    // Right usage, wrong root: valid in itself, but its chain ends at a root outside the anchors.
    const Identity foreign = lab.MakeCodeSigner("Foreign Signer", L().otherRoot);

    // Exists but holds no certificate. Neither this file nor a missing one may count as no anchors
    // given, which would leave the decision to the system's store.
    const std::string notPem = scratch_ / "anchors.txt";
    WriteFile(notPem, "not a certificate\n");
    // Rows that leave out wineAccepts get false and run everywhere.
    struct Case {
        const char* name;
        Identity signer;
        std::vector<std::string> chain;
        std::string anchors;
        bool wineAccepts = false;
    } cases[] = {
        {"other root", foreign, {}, Anchors()},
        {"good signer, other anchors", L().signer, {}, L().otherRoot.cert},
        {"good signer, missing anchors file", L().signer, {}, scratch_ / "missing.pem"},
        {"good signer, anchors not PEM", L().signer, {}, notPem},
        {"intermediate not embedded", L().signerViaIntermediate, {}, Anchors()},
        {"server certificate", serverOnly, {}, Anchors()},
        {"no usage named", noUsage, {}, Anchors(), true},
        {"key not for signatures", noDigitalSignature, {}, Anchors(), true},
        {"intermediate for web servers", underWeb, {webIntermediate.cert}, Anchors(), true},
        {"issued by a leaf", underLeaf, {L().signer.cert}, Anchors()},
    };
    WineGaps gaps;
    for (const auto& c : cases) {
        if (gaps.LeftOut(c.name, c.wineAccepts)) continue;
        const std::string out = scratch_ / "signed.exe";
        // If signing failed there would be no signed program to judge, and the refusal expected
        // next would prove nothing.
        ASSERT_TRUE(lab.Sign(L().unsigned32, out, c.signer, Options("sha256", c.chain))) << c.name;
        EXPECT_FALSE(Verify(out, c.anchors)) << c.name;
    }
    // Without anchors the system's store decides: it knows nothing of our root, except where
    // the system's check asks it in any case (Windows), and the test put the root there.
    EXPECT_EQ(Verify(L().signed32, ""), SystemStoreHoldsTestRoots()) << "good signer, system store";
    // The anchors may hold several roots; the right one among them suffices.
    const std::string both = lab.Bundle("both.pem", {L().otherRoot.cert, L().root.cert});
    EXPECT_TRUE(Verify(L().signed32, both));
    // The skip returns from the test, so it has to follow the last check.
    if (!gaps.Empty()) {
        GTEST_SKIP() << "Wine's chain engine weighs neither key usage nor extended key usage: "
                     << gaps.Rows();
    }
}

TEST_F(ProgramSignature, RejectsBytesSmuggledPastTheSignature) {
    const PeFixture& pe = L().pe32;
    // The certificate entry holds the table's offset in its first four bytes and its size in the
    // next four. With inTable the size grows by the length of extra, so the new bytes count as
    // part of the table; otherwise they lie behind it.
    const auto grow = [&](std::string& b, const std::string& extra, bool inTable) {
        b += extra;
        if (inTable) PutU32(b, pe.certEntry + 4, GetU32(b, pe.certEntry + 4) + extra.size());
    };
    const std::string payload = "\x90\x90\xCC payload";
    // The variants are written while the table is being built, each to its own file, before the
    // first one is judged. Only zero bytes are tolerated as padding; other bytes are refused
    // inside the table as well as after it.
    struct Case {
        const char* name;
        std::string path;
        bool valid;
        bool wineAccepts = false;
    } cases[] = {
        {"appended after the table",
         Variant("a1.exe", [&](std::string& b) { grow(b, payload, false); }), false},
        {"appended inside the table",
         Variant("a2.exe", [&](std::string& b) { grow(b, payload, true); }), false, true},
        {"zero padding inside the table",
         Variant("a3.exe", [&](std::string& b) { grow(b, std::string(16, '\0'), true); }), true},
    };
    WineGaps gaps;
    for (const auto& c : cases) {
        if (gaps.LeftOut(c.name, c.wineAccepts)) continue;
        EXPECT_EQ(Verify(c.path, Anchors()), c.valid) << c.name;
    }
    if (!gaps.Empty()) GTEST_SKIP() << "Wine accepts bytes past the signature: " << gaps.Rows();
}

// Offset of the first byte after pattern in bytes, or npos.
size_t After(const std::string& bytes, const std::string& pattern) {
    // A missing pattern stays npos instead of having the length added, which would wrap round to a
    // small and plausible offset.
    const size_t at = bytes.find(pattern);
    return at == std::string::npos ? at : at + pattern.size();
}

TEST_F(ProgramSignature, RejectsChangesToTheSignedPartsOfTheSignature) {
    const std::string original = ReadFile(L().signed32);
    // Unlike the other data directories, the certificate entry holds a file offset, not an address
    // in the loaded image, so it can index the bytes directly.
    const uint32_t table = GetU32(original, L().pe32.certEntry);
    // Skips the 8-byte header of the certificate: length, revision and type. The length read next
    // is big-endian, and its bytes are cast to unsigned because a plain char of 0x80 or more may
    // be negative. For "30 82 05 10" the SignedData takes 4 + 0x510 = 0x514 bytes.
    const size_t der = table + 8;
    // The SignedData is "30 82 hh ll ...": its last byte ends the signature value.
    const size_t derEnd =
        der + 4 +
        (static_cast<uint8_t>(original[der + 2]) << 8 | static_cast<uint8_t>(original[der + 3]));
    using namespace std::string_literals;
    // Patterns with a zero byte need the s suffix, since a plain literal would end there. The
    // small numbers added or subtracted pick one byte near the match: three back from the end of
    // "Kelvane Signer" is the n, which the flip turns into an o.
    struct Case {
        const char* name;
        size_t offset;
        bool wineAccepts = false;
    } cases[] = {
        // SHA-256 algorithm identifier followed by the 32-byte image digest that was signed.
        {"signed image digest",
         After(original, "\x06\x09\x60\x86\x48\x01\x65\x03\x04\x02\x01\x05\x00\x04\x20"s) + 5},
        {"data type named in the signed content",
         After(original, "\x2B\x06\x01\x04\x01\x82\x37\x02\x01\x0F"s) - 1, true},
        // messageDigest attribute: the digest of the signed content.
        {"message digest attribute",
         After(original, "\x06\x09\x2A\x86\x48\x86\xF7\x0D\x01\x09\x04\x31\x22\x04\x20"s) + 3},
        // The signer's public key in its certificate.
        {"signer's public key", After(original, platform_test::TestKey().publicKeyStart) + 10},
        {"signer's name", After(original, "Kelvane Signer") - 3},
        {"signature value", derEnd - 1},
    };
    WineGaps gaps;
    for (const auto& c : cases) {
        // These two checks also catch a pattern that was not found: npos - 1 is huge and fails the
        // first, while npos + 5 wraps to 4 and fails the second. They come before LeftOut, so they
        // hold for rows skipped under Wine too.
        ASSERT_LT(c.offset, derEnd) << c.name << ": the fixture lost its shape";
        ASSERT_GT(c.offset, der) << c.name;
        if (gaps.LeftOut(c.name, c.wineAccepts)) continue;
        const std::string path =
            Variant("sig.exe", [&](std::string& b) { b.at(c.offset) ^= 0x01; });
        EXPECT_FALSE(Verify(path, Anchors())) << c.name;
    }
    if (!gaps.Empty())
        GTEST_SKIP() << "Wine does not read this part of the signature: " << gaps.Rows();
}

TEST_F(ProgramSignature, MalformedHeadersAreRejected) {
    const PeFixture& pe = L().pe32;
    // The size of the whole signed file, so as an offset it points just past the last byte.
    const uint32_t size = static_cast<uint32_t>(ReadFile(L().signed32).size());
    const uint32_t table = GetU32(ReadFile(L().signed32), pe.certEntry);
    // The file header follows the 4-byte PE signature; the field 16 bytes into it is the size of
    // the optional header.
    const uint32_t coff = pe.lfanew + 4;
    // Each row spoils one field. The certificate entry is the fifth directory, so a count of 4
    // just leaves it out, and an optional header of 0x60 bytes ends where the PE32 directories
    // begin. A table offset of 0xFFFFFFF8 aims at 32-bit sums: adding 8 gives 0, which looks in
    // range. The certificate entry and the table are not covered by the image digest, so the
    // parser has to notice those rows itself.
    struct Case {
        const char* name;
        uint32_t offset;
        uint32_t value;
        int width;  // 2 or 4 bytes
    } cases[] = {
        {"e_lfanew past the end", 0x3C, size, 4},
        {"e_lfanew huge", 0x3C, 0xFFFFFFFF, 4},
        {"e_lfanew near the end", 0x3C, size - 2, 4},
        {"e_lfanew zero", 0x3C, 0, 4},
        {"PE signature", pe.lfanew, 0x00004551, 4},
        {"optional header magic", pe.optionalHeader, 0x107, 2},
        {"no optional header", coff + 16, 0, 2},
        {"optional header too short for the entry", coff + 16, 0x60, 2},
        {"optional header past the end", coff + 16, 0xFFFF, 2},
        {"too few directories", pe.rvaCount, 4, 4},
        {"no directories", pe.rvaCount, 0, 4},
        {"table past the end", pe.certEntry, size, 4},
        {"table offset huge", pe.certEntry, 0xFFFFFFF8, 4},
        {"table inside the headers", pe.certEntry, 0x100, 4},
        {"table size huge", pe.certEntry + 4, 0xFFFFFFFF, 4},
        {"table size too small", pe.certEntry + 4, 4, 4},
        {"table size one short", pe.certEntry + 4, size - table - 1, 4},
        {"certificate length zero", table, 0, 4},
        {"certificate length header only", table, 8, 4},
        {"certificate length past the table", table, size - table + 8, 4},
        {"certificate length huge", table, 0xFFFFFFFF, 4},
        {"certificate revision", table + 4, 0x0100, 2},
        {"certificate type", table + 6, 0x0001, 2},
    };
    for (const auto& c : cases) {
        const std::string path = Variant("bad.exe", [&](std::string& b) {
            if (c.width == 2) {
                // A 4-byte write here would spoil the neighbouring field too, and the row would no
                // longer test what its name says.
                PutU16(b, c.offset, static_cast<uint16_t>(c.value));
            } else {
                PutU32(b, c.offset, c.value);
            }
        });
        EXPECT_FALSE(Verify(path, Anchors())) << c.name;
    }
}

// Random damage, reproducible from the seed. The check must never crash (the sanitizer runs
// watch for reads out of bounds). Damage to the image accepts nothing but changes to the
// checksum; the PKCS#7 envelope has unsigned parts (version numbers, issuer spelling) whose
// damage may pass, so flips there only have to be survived.
TEST_F(ProgramSignature, SurvivesCorruptedFiles) {
    const std::string original = ReadFile(L().signed32);
    const PeFixture& pe = L().pe32;
    const uint32_t table = GetU32(original, pe.certEntry);
    // The standard fixes the numbers mt19937 yields for a seed. They are used with a plain
    // remainder because the library's distributions may differ between systems.
    std::mt19937 random(20261220);
    // Values at which range checks tend to slip: around the 8-byte certificate header, the sign
    // bit, the largest number, the file's end and the table's start.
    const uint32_t boundary[] = {0,
                                 1,
                                 7,
                                 8,
                                 0x7FFFFFFF,
                                 0x80000000,
                                 0xFFFFFFFF,
                                 static_cast<uint32_t>(original.size()),
                                 static_cast<uint32_t>(original.size() - 1),
                                 table};
    const std::string path = scratch_ / "fuzz.exe";
    for (int round = 0; round < 1500; ++round) {
        std::string bytes = original;
        // The four kinds of damage take turns, which gives each 375 of the 1500 rounds.
        switch (round % 4) {
            case 0: {  // flip bits in the headers
                const size_t at = random() % 0x200;
                // The mask runs from 1 to 255 and is never 0, so the byte is sure to change.
                bytes[at] ^= static_cast<char>(1 + random() % 255);
                break;
            }
            case 1: {  // flip bits in the signature
                const size_t at = table + random() % (original.size() - table);
                bytes[at] ^= static_cast<char>(1 + random() % 255);
                WriteFile(path, bytes);
                // The verdict is dropped on purpose, and continue goes on to the next round, past
                // the strict expectation below.
                Verify(path, Anchors());
                continue;
            }
            case 2: {  // a boundary value over a header field
                // Even offsets from 0 to 510. A write at 510 covers 510 to 513 and so reaches two
                // bytes into the code.
                const size_t at = (random() % (0x200 / 2)) * 2;
                const uint32_t value = boundary[random() % std::size(boundary)];
                // The field already holds this value, so the file would be unchanged and there is
                // nothing to judge.
                if (GetU32(bytes, at) == value) continue;
                PutU32(bytes, at, value);
                break;
            }
            default:  // cut off anywhere
                // The new length is always below the old one, so at least one byte is lost; it can
                // also be 0, an empty file.
                bytes.resize(random() % original.size());
                break;
        }
        WriteFile(path, bytes);
        // Judged by the bytes that really differ: a value may rewrite part of a field as it was.
        bool onlyChecksum = bytes.size() == original.size();
        // Stops at the first difference outside the four checksum bytes. A shortened file starts
        // out as false and is not compared at all, which keeps the index within both strings.
        for (size_t i = 0; onlyChecksum && i < bytes.size(); ++i) {
            if (bytes[i] != original[i] && (i < pe.checksum || i >= pe.checksum + 4)) {
                onlyChecksum = false;
            }
        }
        // Works both ways: damage confined to the checksum must still be accepted, other damage
        // must be refused.
        EXPECT_EQ(Verify(path, Anchors()), onlyChecksum) << "round " << round;
    }
}

// The time stamp is a signature inside the signature, parsed from the same untrusted bytes.
TEST_F(ProgramSignature, SurvivesCorruptedTimeStamps) {
    // Issued under the trusted root, so the undamaged stamp is good and the program verifies
    // before the flips begin.
    const Identity tsa = L().signing.MakeTimestampAuthority("Fuzz Time Authority", L().root);
    SigningLab::SignOptions options;
    options.timestampAuthority = &tsa;
    const std::string stamped = scratch_ / "stamped.exe";
    ASSERT_TRUE(L().signing.Sign(L().unsigned32, stamped, L().signer, options));
    ASSERT_TRUE(Verify(stamped, Anchors()));
    const std::string original = ReadFile(stamped);
    const uint32_t table = GetU32(original, L().pe32.certEntry);
    std::mt19937 random(7);
    const std::string path = scratch_ / "fuzz.exe";
    for (int round = 0; round < 600; ++round) {
        std::string bytes = original;
        // Hits only the certificate table, which holds the signature and the stamp within it; the
        // image stays intact.
        const size_t at = table + random() % (original.size() - table);
        bytes[at] ^= static_cast<char>(1 + random() % 255);
        WriteFile(path, bytes);
        // Only survival counts here, because a flip may land in a part that nothing signs.
        Verify(path, Anchors());
    }
}

// A time stamp moves the moment the signer's certificate must have been valid from now to
// the stamped time; without one, an expired certificate fails.
TEST_F(ProgramSignature, TimeStampsVouchForWhenTheProgramWasSigned) {
    SigningLab& lab = L().signing;
    // Valid from 2019 to 2036, so that root and time authority cover both the stamped moments in
    // 2020 and the present.
    const Identity oldRoot = lab.MakeCa("Old Root", "20190101000000Z", "20360101000000Z");
    ASSERT_TRUE(TrustInSystemStore(oldRoot.cert));
    // Neither among the anchors nor put into the system's store, so a stamp from its authority
    // proves nothing.
    const Identity otherOldRoot =
        lab.MakeCa("Other Old Root", "20190101000000Z", "20360101000000Z");
    const Identity tsa =
        lab.MakeTimestampAuthority("Time Authority", oldRoot, "20190101000000Z", "20360101000000Z");
    const Identity foreignTsa = lab.MakeTimestampAuthority("Foreign Time Authority", otherOldRoot,
                                                           "20190101000000Z", "20360101000000Z");
    const Identity current = lab.MakeCodeSigner("Current Signer", oldRoot);
    // Valid only from 1 January to 1 February 2020.
    const Identity expired =
        lab.MakeCodeSigner("Expired Signer", oldRoot, "20200101000000Z", "20200201000000Z");
    // Seconds since 1970 at midnight UTC: 18276 days of 86400 seconds. The second one is 46 days
    // later.
    constexpr long long kJanuary2020 = 1579046400;  // 2020-01-15, while it was valid
    constexpr long long kMarch2020 = 1583020800;    // 2020-03-01, after it expired

    // A null authority means no stamp, and a stampedAt of 0 means the present. The last row shows
    // that an untrusted stamp is not simply ignored: it fails a program whose signer is valid
    // today.
    struct Case {
        const char* name;
        Identity signer;
        const Identity* authority;
        long long stampedAt;
        bool valid;
        bool wineDiffers = false;
    } cases[] = {
        {"current signer, stamped now", current, &tsa, 0, true},
        {"expired signer, stamped while valid", expired, &tsa, kJanuary2020, true, true},
        {"expired signer, no time stamp", expired, nullptr, 0, false},
        {"expired signer, stamped after it expired", expired, &tsa, kMarch2020, false},
        {"expired signer, authority under another root", expired, &foreignTsa, kJanuary2020, false},
        {"current signer, authority under another root", current, &foreignTsa, 0, false, true},
    };
    WineGaps gaps;
    for (const auto& c : cases) {
        if (gaps.LeftOut(c.name, c.wineDiffers)) continue;
        SigningLab::SignOptions options;
        options.timestampAuthority = c.authority;
        options.timestampTime = c.stampedAt;
        const std::string out = scratch_ / "stamped.exe";
        ASSERT_TRUE(lab.Sign(L().unsigned32, out, c.signer, options)) << c.name;
        // The anchor is this test's own root, not the suite's, since all but the foreign
        // authority's chain end there.
        EXPECT_EQ(Verify(out, oldRoot.cert), c.valid) << c.name;
    }
    if (!gaps.Empty()) {
        GTEST_SKIP() << "Wine's WinVerifyTrust neither judges the chain at a time stamp's time "
                        "nor checks the time authority's own chain: "
                     << gaps.Rows();
    }
}

TEST_F(ProgramSignature, TrustAnchorsComeFromTheCodesignCaSetting) {
    const std::u16string path = platform::Utf8ToUtf16(L().signed32);
    struct Case {
        std::optional<std::string> anchors;
        bool valid;
    } cases[] = {
        {L().root.cert, true},
        {L().otherRoot.cert, false},
        // The system's store knows nothing of our root, except where the system's check asks it
        // in any case (Windows), and the test put the root there.
        {"", SystemStoreHoldsTestRoots()},
    };
    for (const auto& c : cases) {
        // Lives for one round, so the variable has its former value back before the next row sets
        // it.
        ScopedEnv setting("KELVANE_CODESIGN_CA", c.anchors);
        // Each row holds a text, so dereferencing anchors for the message is valid; a row with
        // nullopt would need another message.
        EXPECT_EQ(platform::VerifyProgramSignature(path), c.valid) << *c.anchors;
    }
}

}  // namespace
