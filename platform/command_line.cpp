// The Windows command-line rules, shared by every system: callers build command lines in the
// Windows form, and systems without such lines split them here.
#include "platform/process.h"

namespace platform {
namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// The program name never treats backslashes specially, so "C:\dir\" stays a folder name.
size_t ReadProgramName(std::string_view line, size_t pos, std::string& out) {
    bool quoted = false;
    for (; pos < line.size(); ++pos) {
        const char c = line[pos];
        if (c == '"') {
            quoted = !quoted;
        } else if (IsBlank(c) && !quoted) {
            break;
        } else {
            out.push_back(c);
        }
    }
    return pos;
}

// Backslashes count only in front of a quote: each pair there gives one backslash, and an odd one
// left over makes the quote literal. So a\\"b c" yields a\b c, the quote opening a quoted part
// that keeps the blank, while a\\\"b yields a\"b.
size_t ReadArgument(std::string_view line, size_t pos, std::string& out) {
    bool quoted = false;
    while (pos < line.size()) {
        size_t backslashes = 0;
        while (pos < line.size() && line[pos] == '\\') {
            ++backslashes;
            ++pos;
        }
        if (pos < line.size() && line[pos] == '"') {
            out.append(backslashes / 2, '\\');
            if (backslashes % 2 == 1) {
                out.push_back('"');
                ++pos;
            } else if (quoted && pos + 1 < line.size() && line[pos + 1] == '"') {
                // A doubled quote inside a quoted part is one literal quote, and the part stays
                // open.
                out.push_back('"');
                pos += 2;
            } else {
                quoted = !quoted;
                ++pos;
            }
            continue;
        }
        // These backslashes precede no quote, so all are kept; appending them before the end test
        // saves those that close the line.
        out.append(backslashes, '\\');
        if (pos >= line.size() || (IsBlank(line[pos]) && !quoted)) break;
        out.push_back(line[pos++]);
    }
    return pos;
}

}  // namespace

std::vector<std::string> SplitCommandLine(std::string_view commandLine) {
    std::vector<std::string> arguments;
    size_t pos = 0;
    while (pos < commandLine.size() && IsBlank(commandLine[pos])) ++pos;
    // A blank line gives an empty list, not a list with an empty program name.
    if (pos >= commandLine.size()) return arguments;
    std::string program;
    pos = ReadProgramName(commandLine, pos, program);
    arguments.push_back(std::move(program));
    for (;;) {
        while (pos < commandLine.size() && IsBlank(commandLine[pos])) ++pos;
        // Trailing blanks add no argument, whereas a pair of quotes with nothing between them does
        // add an empty one.
        if (pos >= commandLine.size()) break;
        std::string argument;
        pos = ReadArgument(commandLine, pos, argument);
        arguments.push_back(std::move(argument));
    }
    return arguments;
}

}  // namespace platform
