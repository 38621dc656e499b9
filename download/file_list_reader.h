#pragma once
// A file list read exactly as jsoncpp's classic reader reads it (comments allowed, any value at
// the top level, the same tokens, escapes, numbers, nesting limit and leniencies), but without
// building the document's tree: the elements of the top-level "files" array reach the caller one
// at a time, each as a small value holding only the members the caller asks for. A long list
// then costs its text and its entries, not the many times its size a tree of it takes.
#include <json/value.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

class FileListReader {
  public:
    // A member "files" of the top-level object begins. As in jsoncpp's tree a later member of
    // the name replaces an earlier one, so whatever the earlier one gave is void from here on.
    // isArray: its value is an array, whose elements follow.
    std::function<void(bool isArray)> onFiles;
    // One element of the current "files" array, as the tree would hold it for every reading the
    // caller makes of the members it named: an object element holds the last value of each of
    // those members (an array or object value stands there empty, which reads as the full one
    // does), a null element is null, an array element an empty array, any other the value itself.
    std::function<void(const Json::Value& element)> onElement;

    explicit FileListReader(std::vector<std::string> members);

    // True when jsoncpp would accept the document and its top level is an object; only then
    // does what the callbacks were given count.
    bool Read(std::string_view body);

  private:
    enum class Tok {
        ObjectBegin,
        ObjectEnd,
        ArrayBegin,
        ArrayEnd,
        String,
        Number,
        True,
        False,
        Null,
        ArraySeparator,
        MemberSeparator,
        Comment,
        EndOfStream,
        Error
    };
    struct Token {
        Tok type = Tok::Error;
        const char* start = nullptr;
        const char* end = nullptr;
    };
    // What a value is read for.
    enum class Use { Skip, Keep, Root, Files, Element };

    char Next();
    void SkipSpaces();
    bool Match(const char* pattern, int length);
    bool ReadToken(Token& token);
    void SkipCommentTokens(Token& token);
    bool ReadComment();
    bool ReadCStyleComment();
    bool ReadCppStyleComment();
    void ReadNumber();
    bool ReadString();
    bool DecodeString(const Token& token, std::string& decoded);
    bool DecodeNumber(const Token& token, Json::Value* decoded);
    bool DecodeDouble(const Token& token, Json::Value* decoded);

    bool ReadValue(size_t depth, Use use, Json::Value* kept);
    template <typename Member>
    bool ReadObject(size_t depth, Member&& member);
    template <typename Item>
    bool ReadArray(size_t depth, Item&& item);

    std::vector<std::string> members_;
    const char* current_ = nullptr;
    const char* end_ = nullptr;
};
