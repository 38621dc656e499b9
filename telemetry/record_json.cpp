#include "telemetry/record_json.h"

#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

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

bool CompactRecord(const std::string& text, std::string& line) {
    rapidjson::Document document;
    document.Parse(text.data(), text.size());
    if (document.HasParseError()) return false;
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    document.Accept(writer);
    line.assign(buffer.GetString(), buffer.GetSize());
    return true;
}

}  // namespace tn_reporter
