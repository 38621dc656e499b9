#include "toolkit/markup/win/module_resources.h"

#include <cstring>
#include <deque>
#include <string>

#include "platform/text.h"
// Last: the macros of the Windows headers must not reach the toolkit's own.
#include "toolkit/base/win/windows_headers.h"

namespace toolkit::win {
namespace {

constexpr WORD kChineseSimplified = MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED);

#pragma pack(push, 2)
struct GroupIconHeader {
    WORD reserved;
    WORD type;
    WORD count;
};
struct GroupIconEntry {
    BYTE width;
    BYTE height;
    BYTE colours;
    BYTE reserved;
    WORD planes;
    WORD bitCount;
    DWORD bytes;
    WORD id;
};
#pragma pack(pop)

struct Collector {
    HMODULE module;
    std::vector<EmbeddedResource> table;
    std::deque<std::string> names;  // stable storage for the table's texts

    const char* Keep(std::string text) {
        names.push_back(std::move(text));
        return names.back().c_str();
    }
};

// A resource name or type as text: its string, or the decimal number it stands for.
std::string NameText(LPCWSTR name) {
    if (IS_INTRESOURCE(name)) return std::to_string(reinterpret_cast<uintptr_t>(name));
    std::u16string wide(reinterpret_cast<const char16_t*>(name));
    return platform::Utf16ToUtf8(wide);
}

std::optional<std::string_view> Bytes(HMODULE module, LPCWSTR name, LPCWSTR type) {
    HRSRC found = FindResourceExW(module, type, name, kChineseSimplified);
    if (!found) found = FindResourceW(module, name, type);
    if (!found) return std::nullopt;
    HGLOBAL loaded = LoadResource(module, found);
    const void* data = loaded ? LockResource(loaded) : nullptr;
    if (!data) return std::nullopt;
    return std::string_view(static_cast<const char*>(data), SizeofResource(module, found));
}

void AddIconGroup(Collector& c, LPCWSTR name) {
    auto group = Bytes(c.module, name, RT_GROUP_ICON);
    if (!group || group->size() < sizeof(GroupIconHeader)) return;
    GroupIconHeader header;
    std::memcpy(&header, group->data(), sizeof(header));
    const char* groupName = c.Keep(NameText(name));
    for (WORD i = 0; i < header.count; ++i) {
        size_t at = sizeof(header) + i * sizeof(GroupIconEntry);
        if (at + sizeof(GroupIconEntry) > group->size()) break;
        GroupIconEntry entry;
        std::memcpy(&entry, group->data() + at, sizeof(entry));
        auto image = Bytes(c.module, MAKEINTRESOURCEW(entry.id), RT_ICON);
        if (!image) continue;
        // Width 0 in a group entry stands for 256.
        int size = entry.width ? entry.width : 256;
        c.table.push_back({"ICON", groupName, size,
                           reinterpret_cast<const unsigned char*>(image->data()), image->size()});
    }
}

BOOL CALLBACK OnName(HMODULE, LPCWSTR type, LPWSTR name, LONG_PTR param) {
    auto& c = *reinterpret_cast<Collector*>(param);
    if (type == RT_GROUP_ICON) {
        AddIconGroup(c, name);
        return TRUE;
    }
    auto bytes = Bytes(c.module, name, type);
    if (!bytes) return TRUE;
    c.table.push_back({c.Keep(NameText(type)), c.Keep(NameText(name)), 0,
                       reinterpret_cast<const unsigned char*>(bytes->data()), bytes->size()});
    return TRUE;
}

BOOL CALLBACK OnType(HMODULE module, LPWSTR type, LONG_PTR param) {
    // Named types are the program's own; of the numbered ones only icon groups are looked up
    // by the toolkit (the version block, the manifest and the images behind the groups are not).
    if (IS_INTRESOURCE(type) && type != RT_GROUP_ICON) return TRUE;
    EnumResourceNamesW(module, type, OnName, param);
    return TRUE;
}

}  // namespace

const std::vector<EmbeddedResource>& ModuleResources() {
    static Collector collected{GetModuleHandleW(nullptr), {}, {}};
    static const bool enumerated =
        EnumResourceTypesW(collected.module, OnType, reinterpret_cast<LONG_PTR>(&collected));
    (void)enumerated;
    return collected.table;
}

}  // namespace toolkit::win
