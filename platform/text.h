#pragma once
// Text as this program keeps it: wide strings are UTF-16 (std::u16string) everywhere, narrow
// strings are UTF-8, on Windows too: the Win32 layer converts to UTF-16 and calls the W
// functions, so no text depends on the system's ANSI code page.
#include <string>
#include <string_view>

namespace platform {

// Surrogate pairs are combined; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);
// Malformed UTF-8 bytes become U+FFFD each.
std::u16string Utf8ToUtf16(std::string_view text);
// True when the bytes are well-formed UTF-8 throughout: no stray or cut-short bytes, no overlong
// forms, no surrogates (the form a lone "\udc00" escape takes), nothing past U+10FFFF. Only such
// text turns into UTF-16 and back unchanged.
bool IsValidUtf8(std::string_view text);

}  // namespace platform
