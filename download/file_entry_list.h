#pragma once
// The entries of one or more file lists as they are held in memory. A list of millions of files
// must fit many times over in a 32-bit process, so what the entries of one list share (content
// id, version, install folder) is held once, and each entry is a small record pointing into
// blocks of packed text. Records and texts live in blocks of bounded size, never in one huge
// block the address space may not have. An entry is read back as a FileEntry (or, without any
// copy, as a FileEntryView) in constant time.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "download/file_entry.h"

// One entry as its list holds it, valid while the list lives and does not change.
struct FileEntryView {
    int32_t gameId = 0;
    std::string_view version;
    std::string_view installDir;
    std::string_view path;
    std::string_view listedPath;
    std::string_view crc;
    uint64_t fileSize = 0;
    bool sizeUnknown = false;

    FileEntry ToEntry() const;
    bool operator==(const FileEntryView&) const = default;
    bool operator==(const FileEntry& entry) const;
};

// Reads entries by value, each made from its owner when it is reached: position i reads
// owner.EntryAt(i).
template <typename Owner>
class EntryIterator {
  public:
    using iterator_category = std::input_iterator_tag;
    using value_type = FileEntry;
    using difference_type = std::ptrdiff_t;
    using reference = FileEntry;
    using pointer = void;

    EntryIterator() = default;
    EntryIterator(const Owner* owner, size_t at) : owner(owner), at(at) {}
    FileEntry operator*() const { return owner->EntryAt(at); }
    EntryIterator& operator++() {
        ++at;
        return *this;
    }
    EntryIterator operator++(int) {
        EntryIterator before = *this;
        ++at;
        return before;
    }
    bool operator==(const EntryIterator& other) const { return at == other.at; }

  private:
    const Owner* owner = nullptr;
    size_t at = 0;
};

class FileEntryList {
  public:
    using const_iterator = EntryIterator<FileEntryList>;
    using iterator = const_iterator;
    using value_type = FileEntry;
    using size_type = size_t;

    FileEntryList() = default;
    FileEntryList(FileEntryList&&) noexcept = default;
    FileEntryList& operator=(FileEntryList&&) noexcept = default;
    // Lists are large; a copy is never made by accident.
    FileEntryList(const FileEntryList&) = delete;
    FileEntryList& operator=(const FileEntryList&) = delete;

    // Starts the entries of one file list: the entries added next share these fields.
    void BeginList(int32_t gameId, std::string version, std::string installDir);
    // Adds an entry of the list begun last (of an empty content id, version and folder when none
    // was). Throws std::length_error past what a record can address (4 G entries, or 4 GiB of
    // text in one entry).
    void Add(std::string_view path, std::string_view listedPath, std::string_view crc,
             uint64_t fileSize, bool sizeUnknown);
    // Adds any entry, beginning a new list when its list-wide fields differ from the last one's.
    void Add(const FileEntry& entry);
    // Takes over the entries of other after its own, without copying them; other is left empty.
    void Append(FileEntryList&& other);
    // Gives back the unused ends of the last blocks (done before a list is handed on).
    void ShrinkToFit();
    // Lets go of every entry and block.
    void Clear();

    size_t size() const { return count; }
    bool empty() const { return count == 0; }
    FileEntryView View(size_t index) const;
    FileEntry operator[](size_t index) const { return View(index).ToEntry(); }
    FileEntry EntryAt(size_t index) const { return (*this)[index]; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, count}; }

    bool operator==(const FileEntryList& other) const;
    bool operator==(const std::vector<FileEntry>& entries) const;

    // Memory the entries hold (records, texts, the shared fields), for measurements.
    size_t HeldBytes() const;

  private:
    struct Record {
        uint64_t fileSize;
        // Block and offset of the entry's texts; block kNoText: every text empty and the size
        // unknown exactly when it is 0, the common shape of an empty element.
        uint32_t block;
        uint32_t offset;
    };
    struct TextBlock {
        std::unique_ptr<char[]> data;
        size_t capacity = 0;
        size_t used = 0;
    };
    struct Part {
        size_t first = 0;  // index of its first entry in the whole list
        size_t count = 0;
        int32_t gameId = 0;
        std::string version;
        std::string installDir;
        std::vector<std::unique_ptr<Record[]>> records;
        size_t lastRecordCapacity = 0;  // records in the last block (smaller once shrunk)
        std::vector<TextBlock> texts;
    };

    static constexpr uint32_t kNoText = 0xFFFFFFFFu;
    static constexpr size_t kRecordsPerBlock = 4096;
    static constexpr size_t kTextBlockBytes = 256 * 1024;

    const Part& FindPart(size_t index) const;
    static void Shrink(Part& part);
    static void ShrinkTexts(TextBlock& block);

    std::vector<Part> parts;
    size_t count = 0;
};

// Files still to fetch, in order: positions in a list shared with whoever else holds it, so the
// pending files of a task cost a few bytes each, not a copy of their entries.
class FileQueue {
  public:
    using const_iterator = EntryIterator<FileQueue>;
    using iterator = const_iterator;
    using value_type = FileEntry;

    FileQueue() = default;
    // The entries of list at indices, in that order (each below list->size()).
    FileQueue(std::shared_ptr<const FileEntryList> list, std::vector<uint32_t> indices);
    // A queue of these entries, held in a list of its own.
    explicit FileQueue(const std::vector<FileEntry>& entries);
    // A copy holds only what is still pending, and shares the list.
    FileQueue(const FileQueue& other);
    FileQueue& operator=(const FileQueue& other);
    FileQueue(FileQueue&&) noexcept = default;
    FileQueue& operator=(FileQueue&&) noexcept = default;

    bool empty() const { return head == indices.size(); }
    size_t size() const { return indices.size() - head; }
    FileEntry front() const { return (*list)[indices[head]]; }
    // The entry at position at of the whole queue, taken ones included (the iterators' reading).
    FileEntry EntryAt(size_t at) const { return (*list)[indices[at]]; }
    // The entry at position i of those still pending (0 is the front).
    FileEntryView View(size_t i) const { return list->View(indices[head + i]); }
    void pop_front();
    void clear();
    const_iterator begin() const { return {this, head}; }
    const_iterator end() const { return {this, indices.size()}; }

  private:
    std::shared_ptr<const FileEntryList> list;
    std::vector<uint32_t> indices;
    size_t head = 0;
};
