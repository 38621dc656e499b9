#include "telemetry/record_json.h"

#include <rapidjson/encodedstream.h>
#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <string>

#include "platform/text.h"

namespace tn_reporter {
namespace {

using Writer =
    rapidjson::PrettyWriter<rapidjson::StringBuffer, rapidjson::UTF8<>, rapidjson::UTF8<>>;

void WriteText(Writer& writer, const std::u16string& text, bool key) {
    // Converted first so that an unpaired surrogate becomes U+FFFD instead of failing the
    // whole record; the writer then copies bytes of 0x80 and above unchanged.
    const std::string utf8 = platform::Utf16ToUtf8(text);
    const auto length = static_cast<rapidjson::SizeType>(utf8.size());
    if (key) {
        writer.Key(utf8.data(), length, true);
    } else {
        writer.String(utf8.data(), length, true);
    }
}

// Passes every event on to the writer while it watches the shape: the top level must be an
// object, and no value may stand deeper than kMaxRecordDepth. Returning false ends the parse.
struct FlatRecordHandler : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, FlatRecordHandler> {
    explicit FlatRecordHandler(rapidjson::Writer<rapidjson::StringBuffer>& out) : writer(out) {}

    bool Value(bool isObject) {
        if (!started && !isObject) {
            notObject = true;
            return false;
        }
        started = true;
        return true;
    }
    bool Open(bool isObject) {
        if (!Value(isObject)) return false;
        if (++depth > kMaxRecordDepth) {
            tooDeep = true;
            return false;
        }
        return true;
    }

    bool Null() { return Value(false) && writer.Null(); }
    bool Bool(bool b) { return Value(false) && writer.Bool(b); }
    bool Int(int i) { return Value(false) && writer.Int(i); }
    bool Uint(unsigned u) { return Value(false) && writer.Uint(u); }
    bool Int64(int64_t i) { return Value(false) && writer.Int64(i); }
    bool Uint64(uint64_t u) { return Value(false) && writer.Uint64(u); }
    bool Double(double d) { return Value(false) && writer.Double(d); }
    // Numbers are read as their text and written back as it stands: a conversion to double
    // and back would change long numbers in the line form.
    bool RawNumber(const char* s, rapidjson::SizeType n, bool) {
        return Value(false) && writer.RawValue(s, n, rapidjson::kNumberType);
    }
    bool String(const char* s, rapidjson::SizeType n, bool copy) {
        return Value(false) && WholeCharacters(s, n) && writer.String(s, n, copy);
    }
    bool Key(const char* s, rapidjson::SizeType n, bool copy) {
        return WholeCharacters(s, n) && writer.Key(s, n, copy);
    }
    // The text itself has been checked as UTF-8, but an escape of half a surrogate pair
    // ("\uDDDD") decodes to bytes that are not, and the line form would carry them on.
    bool WholeCharacters(const char* s, rapidjson::SizeType n) {
        for (rapidjson::SizeType i = 0; i + 1 < n; ++i) {
            if (static_cast<unsigned char>(s[i]) == 0xED &&
                static_cast<unsigned char>(s[i + 1]) >= 0xA0) {
                halfSurrogate = true;
                return false;
            }
        }
        return true;
    }
    bool StartObject() { return Open(true) && writer.StartObject(); }
    bool EndObject(rapidjson::SizeType n) {
        --depth;
        return writer.EndObject(n);
    }
    bool StartArray() { return Open(false) && writer.StartArray(); }
    bool EndArray(rapidjson::SizeType n) {
        --depth;
        return writer.EndArray(n);
    }

    rapidjson::Writer<rapidjson::StringBuffer>& writer;
    int depth = 0;
    bool started = false;
    bool tooDeep = false;
    bool notObject = false;
    bool halfSurrogate = false;
};

}  // namespace

std::string FormatRecord(const StringMembers* strings, const IntegerMembers* integers) {
    rapidjson::StringBuffer buffer;
    Writer writer(buffer);
    writer.SetIndent(' ', 4);
    writer.StartObject();
    if (strings != nullptr) {
        for (const auto& [key, value] : *strings) {
            WriteText(writer, key, true);
            WriteText(writer, value, false);
        }
    }
    if (integers != nullptr) {
        for (const auto& [key, value] : *integers) {
            WriteText(writer, key, true);
            writer.Uint(value);
        }
    }
    writer.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize());
}

bool CompactRecord(const std::string& text, std::string& line, std::string* reason) {
    // The reader stops at a NUL; the bytes after it would go unseen.
    if (text.find('\0') != std::string::npos) {
        if (reason != nullptr) *reason = "holds a NUL byte";
        return false;
    }
    // Read with the iterative parser straight into the writer: no document tree is built, so
    // nothing recurses over the nesting and a hostile datagram cannot exhaust the stack.
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    FlatRecordHandler handler(writer);
    // A bounded stream: the UTF-8 check takes all continuation bytes a lead byte announces,
    // so a text that ends inside a sequence would be read past its end from a string stream.
    rapidjson::MemoryStream bytes(text.data(), text.size());
    rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> stream(bytes);
    rapidjson::Reader reader;
    const rapidjson::ParseResult parsed =
        reader.Parse<rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag |
                     rapidjson::kParseNumbersAsStringsFlag>(stream, handler);
    std::string why;
    if (handler.tooDeep) {
        why = "nested deeper than " + std::to_string(kMaxRecordDepth) + " levels";
    } else if (handler.notObject) {
        why = "not a JSON object";
    } else if (handler.halfSurrogate) {
        why = "a string holds half a surrogate pair";
    } else if (parsed.IsError()) {
        why = std::string(rapidjson::GetParseError_En(parsed.Code())) + " at offset " +
              std::to_string(parsed.Offset());
    }
    if (!why.empty()) {
        if (reason != nullptr) *reason = why;
        return false;
    }
    line.assign(buffer.GetString(), buffer.GetSize());
    return true;
}

}  // namespace tn_reporter
