/*
 * Packs file entries into blocks and reads them back by index. Add writes an entry's texts as a
 * flags byte followed by length-prefixed path, listed path and crc, and a fixed-size record keeps
 * where they start. View finds the entry's part, then its record, and decodes the texts in the
 * same order, so Add and View must change together. FileQueue walks such a list through a vector
 * of positions and shares ownership of the list with its copies.
 */
#include "download/file_entry_list.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace {

// The first byte of an entry's texts.
constexpr unsigned char kListedDiffers = 1;  // the listed spelling follows the path
constexpr unsigned char kSizeUnknown = 2;

// Lengths go in 7-bit groups, low group first, so that a short text costs one byte of length.
size_t LengthBytes(size_t length) {
    size_t bytes = 1;
    while (length >= 0x80) {
        length >>= 7;
        ++bytes;
    }
    return bytes;
}

// Writes the length, then the bytes, and returns the position behind them. A length of 300 becomes
// 0xAC 0x02: the low seven bits, 44, with the high bit set to say that more follows, then 300 >> 7
// = 2.
char* PutText(char* out, std::string_view text) {
    size_t length = text.size();
    while (length >= 0x80) {
        *out++ = static_cast<char>((length & 0x7F) | 0x80);
        length >>= 7;
    }
    *out++ = static_cast<char>(length);
    // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (!text.empty()) std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

// Undoes PutText and moves in past the text, so consecutive calls read consecutive texts. The view
// points into the block itself, and in must stand at a prefix PutText wrote, since the length
// there is all that bounds the read.
std::string_view TakeText(const char*& in) {
    size_t length = 0;
    unsigned shift = 0;
    for (;;) {
        const auto byte = static_cast<unsigned char>(*in++);
        length |= static_cast<size_t>(byte & 0x7F) << shift;
        if ((byte & 0x80) == 0) break;
        shift += 7;
    }
    const std::string_view text(in, length);
    in += length;
    return text;
}

}  // namespace

FileEntry FileEntryView::ToEntry() const {
    FileEntry entry;
    entry.gameId = gameId;
    entry.version = version;
    entry.installDir = installDir;
    entry.path = path;
    entry.listedPath = listedPath;
    entry.crc = crc;
    entry.fileSize = fileSize;
    entry.sizeUnknown = sizeUnknown;
    return entry;
}

bool FileEntryView::operator==(const FileEntry& entry) const {
    return gameId == entry.gameId && version == entry.version && installDir == entry.installDir &&
           path == entry.path && listedPath == entry.listedPath && crc == entry.crc &&
           fileSize == entry.fileSize && sizeUnknown == entry.sizeUnknown;
}

void FileEntryList::BeginList(int32_t gameId, std::string version, std::string installDir) {
    if (!parts.empty()) Shrink(parts.back());
    Part part;
    part.first = count;
    part.gameId = gameId;
    part.version = std::move(version);
    part.installDir = std::move(installDir);
    parts.push_back(std::move(part));
}

void FileEntryList::Add(std::string_view path, std::string_view listedPath, std::string_view crc,
                        uint64_t fileSize, bool sizeUnknown) {
    // The queue of pending files addresses entries with 32 bits.
    if (count >= std::numeric_limits<uint32_t>::max()) throw std::length_error("file list");
    if (parts.empty()) BeginList(0, {}, {});
    Part& part = parts.back();
    Record record{fileSize, kNoText, 0};
    const bool listedDiffers = listedPath != path;
    // View derives sizeUnknown from a zero size when there are no texts. An entry that breaks
    // this, such as one with a known size of 0, needs its flags byte and so gets texts even when
    // they are all empty: 3 bytes, one for the flags and two zero lengths.
    if (!path.empty() || listedDiffers || !crc.empty() || sizeUnknown != (fileSize == 0)) {
        // Must equal what is written below to the byte. A 7-character path listed the same way and
        // an 8-character crc take 1 + 1 + 7 + 1 + 8 = 18.
        const size_t bytes =
            1 + LengthBytes(path.size()) + path.size() +
            (listedDiffers ? LengthBytes(listedPath.size()) + listedPath.size() : 0) +
            LengthBytes(crc.size()) + crc.size();
        if (bytes > std::numeric_limits<uint32_t>::max()) throw std::length_error("file list");
        if (part.texts.empty() || part.texts.back().capacity - part.texts.back().used < bytes) {
            if (part.texts.size() >= kNoText) throw std::length_error("file list");
            // An entry goes to a new block only when it does not fit; the tail it leaves is
            // given back when it is large (after an entry that is large itself).
            if (!part.texts.empty() &&
                part.texts.back().capacity - part.texts.back().used > kTextBlockBytes / 8) {
                ShrinkTexts(part.texts.back());
            }
            TextBlock block;
            // An entry above the usual block size gets a block of exactly its own size. With the
            // check above, offsets into a block therefore fit the record's 32 bits.
            block.capacity = std::max(bytes, kTextBlockBytes);
            block.data = std::make_unique_for_overwrite<char[]>(block.capacity);
            part.texts.push_back(std::move(block));
        }
        TextBlock& block = part.texts.back();
        char* out = block.data.get() + block.used;
        *out++ = static_cast<char>((listedDiffers ? kListedDiffers : 0) |
                                   (sizeUnknown ? kSizeUnknown : 0));
        out = PutText(out, path);
        if (listedDiffers) out = PutText(out, listedPath);
        PutText(out, crc);
        record.block = static_cast<uint32_t>(part.texts.size() - 1);
        record.offset = static_cast<uint32_t>(block.used);
        block.used += bytes;
    }
    const size_t slot = part.count % kRecordsPerBlock;
    if (slot == 0) {
        part.records.push_back(std::make_unique_for_overwrite<Record[]>(kRecordsPerBlock));
        part.lastRecordCapacity = kRecordsPerBlock;
    } else if (part.lastRecordCapacity < kRecordsPerBlock) {
        // A list shrunk when it was handed on, and added to since.
        auto records = std::make_unique_for_overwrite<Record[]>(kRecordsPerBlock);
        std::copy_n(part.records.back().get(), slot, records.get());
        part.records.back() = std::move(records);
        part.lastRecordCapacity = kRecordsPerBlock;
    }
    part.records.back()[slot] = record;
    ++part.count;
    ++count;
}

void FileEntryList::Add(const FileEntry& entry) {
    // Only the last part is compared, so entries that alternate between two versions start a new
    // part at each change; adding them grouped keeps the shared fields shared.
    if (parts.empty() || parts.back().gameId != entry.gameId ||
        parts.back().version != entry.version || parts.back().installDir != entry.installDir) {
        BeginList(entry.gameId, entry.version, entry.installDir);
    }
    Add(entry.path, entry.listedPath, entry.crc, entry.fileSize, entry.sizeUnknown);
}

// Moves whole parts. Records number their text blocks within their own part, so only first has to
// be adjusted; a later Add without BeginList continues the last part taken over.
void FileEntryList::Append(FileEntryList&& other) {
    if (&other == this) return;
    if (!parts.empty()) Shrink(parts.back());
    parts.reserve(parts.size() + other.parts.size());
    for (Part& part : other.parts) {
        part.first = count;
        count += part.count;
        parts.push_back(std::move(part));
    }
    // Moving the parts out leaves other's count and emptied parts behind.
    other.Clear();
}

void FileEntryList::Shrink(Part& part) {
    // A block is shrunk only while it is the last one: the records' addressing takes every
    // earlier block as full.
    const size_t slots = part.count % kRecordsPerBlock;
    // Zero slots means the last block is exactly full, or that there is none.
    if (slots != 0 && part.lastRecordCapacity > slots) {
        auto records = std::make_unique_for_overwrite<Record[]>(slots);
        std::copy_n(part.records.back().get(), slots, records.get());
        part.records.back() = std::move(records);
        part.lastRecordCapacity = slots;
    }
    if (!part.texts.empty()) ShrinkTexts(part.texts.back());
}

// Afterwards capacity equals used, so the next Add finds no room here and opens a new block;
// offsets already recorded stay valid because the bytes keep their positions.
void FileEntryList::ShrinkTexts(TextBlock& block) {
    if (block.used == block.capacity) return;
    auto data = std::make_unique_for_overwrite<char[]>(std::max<size_t>(block.used, 1));
    if (block.used != 0) std::memcpy(data.get(), block.data.get(), block.used);
    block.data = std::move(data);
    block.capacity = block.used;
}

void FileEntryList::ShrinkToFit() {
    if (!parts.empty()) Shrink(parts.back());
}

void FileEntryList::Clear() {
    std::vector<Part>().swap(parts);
    count = 0;
}

// Needs index below count. With parts beginning at 0, 5 and 5, index 5 finds the third, the middle
// one being empty.
const FileEntryList::Part& FileEntryList::FindPart(size_t index) const {
    // The last part that begins at or before index; empty parts begin where the next one does.
    const auto after = std::upper_bound(parts.begin(), parts.end(), index,
                                        [](size_t i, const Part& part) { return i < part.first; });
    return *(after - 1);
}

FileEntryView FileEntryList::View(size_t index) const {
    const Part& part = FindPart(index);
    const size_t local = index - part.first;
    // Local entry 5000 is slot 904 of block 1.
    const Record& record = part.records[local / kRecordsPerBlock][local % kRecordsPerBlock];
    FileEntryView view;
    view.gameId = part.gameId;
    view.version = part.version;
    view.installDir = part.installDir;
    view.fileSize = record.fileSize;
    view.sizeUnknown = record.fileSize == 0;
    if (record.block == kNoText) return view;
    const char* in = part.texts[record.block].data.get() + record.offset;
    const auto flags = static_cast<unsigned char>(*in++);
    view.sizeUnknown = (flags & kSizeUnknown) != 0;
    view.path = TakeText(in);
    // An empty listed path beside a filled path was stored as differing, so it comes back empty,
    // not as path.
    view.listedPath = (flags & kListedDiffers) != 0 ? TakeText(in) : view.path;
    view.crc = TakeText(in);
    return view;
}

// Compares entry by entry, so two lists split into parts differently are still equal when their
// entries are.
bool FileEntryList::operator==(const FileEntryList& other) const {
    if (count != other.count) return false;
    for (size_t i = 0; i < count; ++i) {
        if (!(View(i) == other.View(i))) return false;
    }
    return true;
}

bool FileEntryList::operator==(const std::vector<FileEntry>& entries) const {
    if (count != entries.size()) return false;
    for (size_t i = 0; i < count; ++i) {
        if (!(View(i) == entries[i])) return false;
    }
    return true;
}

size_t FileEntryList::HeldBytes() const {
    size_t bytes = parts.capacity() * sizeof(Part);
    for (const Part& part : parts) {
        bytes += part.version.capacity() + part.installDir.capacity();
        bytes += part.records.capacity() * sizeof(std::unique_ptr<Record[]>);
        if (!part.records.empty()) {
            bytes += (part.records.size() - 1) * kRecordsPerBlock * sizeof(Record) +
                     part.lastRecordCapacity * sizeof(Record);
        }
        bytes += part.texts.capacity() * sizeof(TextBlock);
        for (const TextBlock& block : part.texts) bytes += block.capacity;
    }
    return bytes;
}

FileQueue::FileQueue(std::shared_ptr<const FileEntryList> list, std::vector<uint32_t> indices)
    : list(std::move(list)), indices(std::move(indices)) {}

FileQueue::FileQueue(const std::vector<FileEntry>& entries) {
    auto own = std::make_shared<FileEntryList>();
    for (const FileEntry& entry : entries) own->Add(entry);
    // Must come before the list is shared, as it is const from then on.
    own->ShrinkToFit();
    indices.reserve(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) indices.push_back(static_cast<uint32_t>(i));
    list = std::move(own);
}

// The copy's head starts at 0 over the pending positions alone: with 10 positions and 4 taken, it
// holds 6.
FileQueue::FileQueue(const FileQueue& other)
    : list(other.list),
      indices(other.indices.begin() + static_cast<std::ptrdiff_t>(other.head),
              other.indices.end()) {}

FileQueue& FileQueue::operator=(const FileQueue& other) {
    // The copy is built first and then moved in, so a failed allocation leaves this queue as it
    // was.
    if (this != &other) *this = FileQueue(other);
    return *this;
}

// Needs a non-empty queue: empty() compares head with the size for equality, so head must not pass
// it.
void FileQueue::pop_front() {
    // The positions behind the head are a few bytes each; they go with the queue, or at once
    // when it runs empty.
    if (++head == indices.size()) clear();
}

// Head returns to 0 together with the positions so that empty() holds, and this queue's share in
// the list is released.
void FileQueue::clear() {
    std::vector<uint32_t>().swap(indices);
    head = 0;
    list.reset();
}
