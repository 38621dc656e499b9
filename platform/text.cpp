/*
 * Converts between UTF-16 and UTF-8 one code point at a time. Each converter decodes its input,
 * puts U+FFFD in place of what is malformed, and hands the result to the append helper of the
 * other encoding, which does no checking of its own. The validity test is built on both
 * converters.
 */
#include "platform/text.h"

namespace platform {
namespace {

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

void AppendUtf16(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        // U+1F600 becomes 0xF600, whose upper ten bits (0x3D) give D83D and lower ten (0x200) give
        // DE00.
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}

}  // namespace

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
                ++i;
            } else {
                // The next unit is not consumed, so a character after a lone high surrogate still
                // comes through.
                c = 0xFFFD;
            }
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        AppendUtf8(out, c);
    }
    return out;
}

bool IsValidUtf8(std::string_view text) {
    // Exactly what Utf8ToUtf16 decodes without a replacement character.
    const std::u16string wide = Utf8ToUtf16(text);
    // The text may itself hold U+FFFD (EF BF BD), which comes back unchanged, whereas a malformed
    // byte comes back as those three bytes and so differs.
    return wide.find(u'\uFFFD') == std::u16string::npos || Utf16ToUtf8(wide) == text;
}

std::u16string Utf8ToUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        char32_t cp = 0xFFFD;
        size_t len = 1;
        if (b < 0x80) {
            cp = b;
        } else if (b >= 0xC2 && b <= 0xF4) {
            // C0 and C1 could only begin overlong forms, and F5 upward only values past U+10FFFF,
            // so they never get here.
            len = b < 0xE0 ? 2 : (b < 0xF0 ? 3 : 4);
            char32_t v = b & (len == 2 ? 0x1F : (len == 3 ? 0x0F : 0x07));
            // Settled before the loop, which would otherwise read past the end of a cut-short
            // sequence.
            bool ok = i + len <= n;
            for (size_t k = 1; ok && k < len; ++k) {
                const unsigned char cb = static_cast<unsigned char>(text[i + k]);
                if ((cb & 0xC0) != 0x80) ok = false;
                v = (v << 6) | (cb & 0x3F);
            }
            // Overlong forms, surrogates and values past U+10FFFF are not characters.
            const char32_t minimum = len == 2 ? 0x80 : (len == 3 ? 0x800 : 0x10000);
            if (ok && v >= minimum && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF)) {
                cp = v;
            } else {
                // Only the lead byte is given up: E2 82 41 yields U+FFFD for E2, another for the
                // stray 82, then "A".
                len = 1;
            }
        }
        AppendUtf16(out, cp);
        i += len;
    }
    return out;
}

}  // namespace platform
