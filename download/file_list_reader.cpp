/*
 * Reads a JSON document in one pass and hands out the elements of its top-level "files" array one
 * at a time, without building a tree of the whole. Read sets the cursor that the token readers
 * share and move forward; ReadValue takes a token and recurses through ReadObject and ReadArray,
 * with a Use value saying what the value at hand is for. Values that are not wanted are still
 * checked. The callbacks run while reading goes on, so elements may already have been handed out
 * when Read returns false.
 */
#include "download/file_list_reader.h"

#include <json/reader.h>

#include <algorithm>
#include <utility>

// The tokenizer, the string and integer decoding and the object and array loops follow
// jsoncpp's classic reader step by step, so that a document is accepted or refused, and each
// value read, as it would be there; the fuzz target compares the two on every input it finds.

namespace {

// jsoncpp's nesting limit: a value this deep makes it throw, which voids the list.
constexpr size_t kDepthLimit = 1000;

// Yields one to four bytes, or none above 0x10FFFF. 0xE9 takes the second branch: 0xC0 | 3 and
// 0x80 | 0x29 give C3 A9.
std::string CodePointToUtf8(unsigned int cp) {
    std::string result;
    if (cp <= 0x7f) {
        result.resize(1);
        result[0] = static_cast<char>(cp);
    } else if (cp <= 0x7FF) {
        result.resize(2);
        result[1] = static_cast<char>(0x80 | (0x3f & cp));
        result[0] = static_cast<char>(0xC0 | (0x1f & (cp >> 6)));
    } else if (cp <= 0xFFFF) {
        result.resize(3);
        result[2] = static_cast<char>(0x80 | (0x3f & cp));
        result[1] = static_cast<char>(0x80 | (0x3f & (cp >> 6)));
        result[0] = static_cast<char>(0xE0 | (0xf & (cp >> 12)));
    } else if (cp <= 0x10FFFF) {
        result.resize(4);
        result[3] = static_cast<char>(0x80 | (0x3f & cp));
        result[2] = static_cast<char>(0x80 | (0x3f & (cp >> 6)));
        result[1] = static_cast<char>(0x80 | (0x3f & (cp >> 12)));
        result[0] = static_cast<char>(0xF0 | (0x7 & (cp >> 18)));
    }
    return result;
}

// Reads exactly four hex digits: 00e9 gives 14 * 16 + 9 = 233. On failure current may already have
// moved, which does not matter as the string is then refused.
bool DecodeEscape(const char*& current, const char* end, unsigned int& unicode) {
    if (end - current < 4) return false;
    int value = 0;
    for (int index = 0; index < 4; ++index) {
        const char c = *current++;
        value *= 16;
        if (c >= '0' && c <= '9')
            value += c - '0';
        else if (c >= 'a' && c <= 'f')
            value += c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            value += c - 'A' + 10;
        else
            return false;
    }
    unicode = static_cast<unsigned int>(value);
    return true;
}

bool DecodeCodePoint(const char*& current, const char* end, unsigned int& unicode) {
    if (!DecodeEscape(current, end, unicode)) return false;
    // A high surrogate needs a second escape right behind it, six more characters, and each half
    // gives ten bits. D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    if (unicode >= 0xD800 && unicode <= 0xDBFF) {
        if (end - current < 6) return false;
        if (*(current++) == '\\' && *(current++) == 'u') {
            unsigned int pair = 0;
            if (!DecodeEscape(current, end, pair)) return false;
            unicode = 0x10000 + ((unicode & 0x3FF) << 10) + (pair & 0x3FF);
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

FileListReader::FileListReader(std::vector<std::string> members) : members_(std::move(members)) {}

bool FileListReader::Read(std::string_view body) {
    current_ = body.data();
    end_ = body.data() + body.size();
    // The top level must be an object for anything to count; jsoncpp reads nothing after it.
    return ReadValue(0, Use::Root, nullptr);
}

// Gives 0 at the end without moving. A zero byte in the text reads the same, and ReadToken takes
// either as the end of the stream.
char FileListReader::Next() {
    if (current_ == end_) return 0;
    return *current_++;
}

void FileListReader::SkipSpaces() {
    while (current_ != end_) {
        const char c = *current_;
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
            ++current_;
        else
            break;
    }
}

bool FileListReader::Match(const char* pattern, int length) {
    if (end_ - current_ < length) return false;
    int index = length;
    while (index--)
        if (current_[index] != pattern[index]) return false;
    current_ += length;
    return true;
}

// Marks where one token starts and ends, leaving its content to the decoders. The end of the text
// is a successful token of its own type, so a loop on the return value alone would not stop there;
// callers check the type.
bool FileListReader::ReadToken(Token& token) {
    SkipSpaces();
    token.start = current_;
    const char c = Next();
    bool ok = true;
    switch (c) {
        case '{':
            token.type = Tok::ObjectBegin;
            break;
        case '}':
            token.type = Tok::ObjectEnd;
            break;
        case '[':
            token.type = Tok::ArrayBegin;
            break;
        case ']':
            token.type = Tok::ArrayEnd;
            break;
        case '"':
            token.type = Tok::String;
            ok = ReadString();
            break;
        case '/':
            token.type = Tok::Comment;
            ok = ReadComment();
            break;
        case '0':
        case '1':
        case '2':
        case '3':
        case '4':
        case '5':
        case '6':
        case '7':
        case '8':
        case '9':
        case '-':
            token.type = Tok::Number;
            ReadNumber();
            break;
        case 't':
            token.type = Tok::True;
            ok = Match("rue", 3);
            break;
        case 'f':
            token.type = Tok::False;
            ok = Match("alse", 4);
            break;
        case 'n':
            token.type = Tok::Null;
            ok = Match("ull", 3);
            break;
        case ',':
            token.type = Tok::ArraySeparator;
            break;
        case ':':
            token.type = Tok::MemberSeparator;
            break;
        case 0:
            token.type = Tok::EndOfStream;
            break;
        default:
            ok = false;
            break;
    }
    if (!ok) token.type = Tok::Error;
    token.end = current_;
    return ok;
}

void FileListReader::SkipCommentTokens(Token& token) {
    do {
        ReadToken(token);
    } while (token.type == Tok::Comment);
}

bool FileListReader::ReadComment() {
    const char c = Next();
    if (c == '*') return ReadCStyleComment();
    if (c == '/') return ReadCppStyleComment();
    return false;
}

bool FileListReader::ReadCStyleComment() {
    while ((current_ + 1) < end_) {
        const char c = Next();
        if (c == '*' && *current_ == '/') break;
    }
    return Next() == '/';
}

// The end of the text closes this comment as well as a line break does, and a carriage return with
// a line feed behind it counts as one break.
bool FileListReader::ReadCppStyleComment() {
    while (current_ != end_) {
        const char c = Next();
        if (c == '\n') break;
        if (c == '\r') {
            if (current_ != end_ && *current_ == '\n') Next();
            break;
        }
    }
    return true;
}

// Each step puts current_ on the character being looked at and p one beyond, so current_ ends on
// the first character outside the number. In "12," the 1 is already taken, the 2 is passed and the
// token ends before the comma. Only the extent is found here; DecodeNumber judges the form.
void FileListReader::ReadNumber() {
    const char* p = current_;
    char c = '0';  // stands for the character already taken
    while (c >= '0' && c <= '9') c = (current_ = p) < end_ ? *p++ : '\0';
    if (c == '.') {
        c = (current_ = p) < end_ ? *p++ : '\0';
        while (c >= '0' && c <= '9') c = (current_ = p) < end_ ? *p++ : '\0';
    }
    if (c == 'e' || c == 'E') {
        c = (current_ = p) < end_ ? *p++ : '\0';
        if (c == '+' || c == '-') c = (current_ = p) < end_ ? *p++ : '\0';
        while (c >= '0' && c <= '9') c = (current_ = p) < end_ ? *p++ : '\0';
    }
}

bool FileListReader::ReadString() {
    char c = '\0';
    while (current_ != end_) {
        c = Next();
        // The character after a backslash is passed unseen, so an escaped quote does not end the
        // string.
        if (c == '\\')
            Next();
        else if (c == '"')
            break;
    }
    return c == '"';
}

// Takes a token with both quotes, which is why 2 comes off the length. The reserve is enough for
// the result, as no escape grows when decoded: the six characters of a four-digit escape become at
// most three bytes, and a surrogate pair's twelve become four.
bool FileListReader::DecodeString(const Token& token, std::string& decoded) {
    decoded.clear();
    decoded.reserve(static_cast<size_t>(token.end - token.start - 2));
    const char* current = token.start + 1;
    const char* end = token.end - 1;
    while (current != end) {
        const char c = *current++;
        if (c == '"') break;
        if (c != '\\') {
            decoded += c;
            continue;
        }
        if (current == end) return false;
        switch (*current++) {
            case '"':
                decoded += '"';
                break;
            case '/':
                decoded += '/';
                break;
            case '\\':
                decoded += '\\';
                break;
            case 'b':
                decoded += '\b';
                break;
            case 'f':
                decoded += '\f';
                break;
            case 'n':
                decoded += '\n';
                break;
            case 'r':
                decoded += '\r';
                break;
            case 't':
                decoded += '\t';
                break;
            case 'u': {
                unsigned int unicode = 0;
                if (!DecodeCodePoint(current, end, unicode)) return false;
                decoded += CodePointToUtf8(unicode);
            } break;
            default:
                return false;
        }
    }
    return true;
}

// Gathers digits as an unsigned integer and turns to DecodeDouble at the first character that is
// no digit or the first digit that would overflow. With a null decoded the number is still
// checked.
bool FileListReader::DecodeNumber(const Token& token, Json::Value* decoded) {
    const char* current = token.start;
    const bool isNegative = *current == '-';
    if (isNegative) ++current;
    const Json::Value::LargestUInt maxIntegerValue =
        isNegative ? Json::Value::LargestUInt(Json::Value::maxLargestInt) + 1
                   : Json::Value::maxLargestUInt;
    const Json::Value::LargestUInt threshold = maxIntegerValue / 10;
    Json::Value::LargestUInt value = 0;
    while (current < token.end) {
        const char c = *current++;
        if (c < '0' || c > '9') return DecodeDouble(token, decoded);
        const auto digit = static_cast<Json::Value::UInt>(c - '0');
        // With 64-bit integers and no minus sign the threshold is 1844674407370955161 and the
        // remainder 5: 18446744073709551615 passes, while a last digit of 6 or one more digit goes
        // to DecodeDouble.
        if (value >= threshold) {
            if (value > threshold || current != token.end || digit > maxIntegerValue % 10) {
                return DecodeDouble(token, decoded);
            }
        }
        value = value * 10 + digit;
    }
    if (decoded == nullptr) return true;
    // The smallest value is set directly because its magnitude does not fit the signed type that
    // the next branch negates.
    if (isNegative && value == maxIntegerValue)
        *decoded = Json::Value::minLargestInt;
    else if (isNegative)
        *decoded = -Json::Value::LargestInt(value);
    else if (value <= Json::Value::LargestUInt(Json::Value::maxInt))
        *decoded = Json::Value::LargestInt(value);
    else
        *decoded = value;
    return true;
}

// The rare fractional or huge number goes to jsoncpp itself, which reads it through a stream; on
// the token alone it reads exactly what it reads within the document.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
bool FileListReader::DecodeDouble(const Token& token, Json::Value* decoded) {
    Json::Reader reader;
    Json::Value value;
    if (!reader.parse(token.start, token.end, value, false) || !value.isNumeric()) return false;
    if (decoded != nullptr) *decoded = std::move(value);
    return true;
}
#pragma GCC diagnostic pop

// Reads one value according to its role. Root must be an object; Files is the member whose array
// holds the elements; Element goes to onElement; Keep fills kept; Skip is only checked. Nested
// containers are not kept, so an object or array under Keep comes back empty, showing its type
// alone.
bool FileListReader::ReadValue(size_t depth, Use use, Json::Value* kept) {
    // Bounds the recursion as well: the root is at depth 0, the "files" array at 1, an element at
    // 2 and its members at 3.
    if (depth >= kDepthLimit) return false;
    Token token;
    SkipCommentTokens(token);
    // A "files" member that is no array still counts: it replaces an earlier one.
    if (use == Use::Files) onFiles(token.type == Tok::ArrayBegin);
    switch (token.type) {
        case Tok::ObjectBegin: {
            if (use == Use::Root) {
                return ReadObject(depth, [this](const std::string& name, size_t inner) {
                    return ReadValue(inner, name == "files" ? Use::Files : Use::Skip, nullptr);
                });
            }
            if (use == Use::Element) {
                Json::Value element(Json::objectValue);
                const bool ok =
                    ReadObject(depth, [this, &element](const std::string& name, size_t inner) {
                        // Members not asked for are read through but not stored, so an element
                        // holds no more than the names in members_; with no names given, an object
                        // element is handed out empty. A repeated name overwrites the earlier
                        // value.
                        if (members_.empty() ||
                            std::find(members_.begin(), members_.end(), name) == members_.end())
                            return ReadValue(inner, Use::Skip, nullptr);
                        Json::Value value;
                        if (!ReadValue(inner, Use::Keep, &value)) return false;
                        element[name] = std::move(value);
                        return true;
                    });
                // An object element is handed out only once its closing brace has been read.
                if (ok) onElement(element);
                return ok;
            }
            const bool ok = ReadObject(depth, [this](const std::string&, size_t inner) {
                return ReadValue(inner, Use::Skip, nullptr);
            });
            if (ok && kept != nullptr) *kept = Json::Value(Json::objectValue);
            return ok;
        }
        case Tok::ArrayBegin: {
            if (use == Use::Files) {
                return ReadArray(depth, [this](size_t inner) {
                    return ReadValue(inner, Use::Element, nullptr);
                });
            }
            const bool ok = ReadArray(
                depth, [this](size_t inner) { return ReadValue(inner, Use::Skip, nullptr); });
            if (!ok) return false;
            // Elements that are no objects are handed out too, so each element read leads to one
            // call, in the array's order.
            if (use == Use::Element) onElement(Json::Value(Json::arrayValue));
            if (kept != nullptr) *kept = Json::Value(Json::arrayValue);
            return use != Use::Root;
        }
        case Tok::Number:
        case Tok::String:
        case Tok::True:
        case Tok::False:
        case Tok::Null: {
            Json::Value value;
            const bool materialize = use == Use::Keep || use == Use::Element;
            bool ok = true;
            if (token.type == Tok::Number) {
                ok = DecodeNumber(token, materialize ? &value : nullptr);
            } else if (token.type == Tok::String) {
                std::string text;
                // Decoded even when skipped, because a bad escape in text nobody wants still
                // refuses the document.
                ok = DecodeString(token, text);
                if (materialize) value = Json::Value(text);
            } else if (token.type != Tok::Null) {
                value = Json::Value(token.type == Tok::True);
            }
            if (!ok) return false;
            if (use == Use::Element) onElement(value);
            if (kept != nullptr) *kept = std::move(value);
            return use != Use::Root;
        }
        // Separators, closing brackets, the end of the text and errors are no values. An empty
        // body ends here, and so does [1,], whose bracket arrives where an element is due.
        default:
            return false;
    }
}

// Expects the opening brace to be taken already. member must read exactly one value, since the
// colon before it and the comma or brace after it are taken here.
template <typename Member>
bool FileListReader::ReadObject(size_t depth, Member&& member) {
    Token tokenName;
    std::string name;
    while (ReadToken(tokenName)) {
        bool initialTokenOk = true;
        while (tokenName.type == Tok::Comment && initialTokenOk)
            initialTokenOk = ReadToken(tokenName);
        if (!initialTokenOk) break;
        // jsoncpp's test: the name of the member before, which is empty only before the first
        // one or after a member named "" ({"": 1,} is accepted there).
        if (tokenName.type == Tok::ObjectEnd && name.empty()) return true;
        // After a trailing comma, as in {"a": 1,}, the brace fails the test above because name is
        // still "a", and is then refused below as no string.
        name.clear();
        if (tokenName.type != Tok::String) break;
        if (!DecodeString(tokenName, name)) return false;
        Token colon;
        // A comment is not skipped here, so one between name and colon refuses the object.
        if (!ReadToken(colon) || colon.type != Tok::MemberSeparator) return false;
        if (!member(name, depth + 1)) return false;
        Token comma;
        if (!ReadToken(comma) ||
            (comma.type != Tok::ObjectEnd && comma.type != Tok::ArraySeparator &&
             comma.type != Tok::Comment)) {
            return false;
        }
        bool finalizeTokenOk = true;
        while (comma.type == Tok::Comment && finalizeTokenOk) finalizeTokenOk = ReadToken(comma);
        if (comma.type == Tok::ObjectEnd) return true;
    }
    return false;
}

// Expects the opening bracket to be taken already, and item to read exactly one value.
template <typename Item>
bool FileListReader::ReadArray(size_t depth, Item&& item) {
    // An empty array must be seen before item is called, as ReadValue would refuse the bracket.
    // Only spaces are passed, so an array holding nothing but a comment is refused.
    SkipSpaces();
    if (current_ != end_ && *current_ == ']') {
        Token endArray;
        ReadToken(endArray);
        return true;
    }
    for (;;) {
        if (!item(depth + 1)) return false;
        Token currentToken;
        bool ok = ReadToken(currentToken);
        while (currentToken.type == Tok::Comment && ok) ok = ReadToken(currentToken);
        const bool badTokenType =
            currentToken.type != Tok::ArraySeparator && currentToken.type != Tok::ArrayEnd;
        if (!ok || badTokenType) return false;
        if (currentToken.type == Tok::ArrayEnd) break;
    }
    return true;
}
