#include "platform/desktop_entry.h"

#include "platform/process.h"
#include "platform/program_search.h"
#include "platform/text.h"

namespace platform {
namespace {

// Every value of a desktop entry is one line; these escapes keep it so.
std::string EscapeValue(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out.push_back(c);
        }
    }
    if (!out.empty() && out.front() == ' ') out.replace(0, 1, "\\s");
    return out;
}

// Inside double quotes an Exec argument may hold anything once these four are escaped.
std::string QuoteExecArgument(const std::string& argument) {
    std::string out = "\"";
    for (const char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

bool NeedsQuoting(const std::string& argument) {
    static const std::string kReserved = " \t\n\"'\\><~|&;$*?#()`";
    return argument.empty() || argument.find_first_of(kReserved) != std::string::npos;
}

// A lone percent would start a field code that the desktop replaces with file names.
std::string EscapePercent(const std::string& text) {
    std::string out;
    for (const char c : text) {
        out.push_back(c);
        if (c == '%') out.push_back('%');
    }
    return out;
}

std::string FolderOf(const std::string& target) {
    const size_t slash = target.rfind('/');
    if (slash == std::string::npos) return target;
    if (slash == 0) return "/";
    return target.substr(0, slash);
}

}  // namespace

std::string MakeDesktopEntry(const std::u16string& target, const std::u16string& name,
                             const std::u16string& description, const std::u16string& arguments,
                             const std::u16string& icon) {
    const std::string target8 = platform::Utf16ToUtf8(target);
    // The runner is a bare name: the desktop finds it on its own PATH when the entry opens,
    // as the start buttons find it on theirs.
    const std::string runner = WindowsProgramRunner();
    std::string exec = runner.empty() ? std::string() : runner + " ";
    exec += QuoteExecArgument(target8);
    // A placeholder program name makes the splitter read every argument by the argument rules.
    const std::vector<std::string> parts =
        platform::SplitCommandLine("x " + platform::Utf16ToUtf8(arguments));
    for (size_t i = 1; i < parts.size(); ++i) {
        exec += ' ';
        exec += NeedsQuoting(parts[i]) ? QuoteExecArgument(parts[i]) : parts[i];
    }
    std::string text = "[Desktop Entry]\nType=Application\nVersion=1.0\n";
    text += "Name=" + EscapeValue(platform::Utf16ToUtf8(name)) + "\n";
    if (!description.empty()) {
        text += "Comment=" + EscapeValue(platform::Utf16ToUtf8(description)) + "\n";
    }
    text += "Exec=" + EscapeValue(EscapePercent(exec)) + "\n";
    text += "Path=" + EscapeValue(FolderOf(target8)) + "\n";
    // Without the runner the entry could start nothing; desktops then leave it out.
    if (!runner.empty()) text += "TryExec=" + EscapeValue(runner) + "\n";
    if (!icon.empty()) text += "Icon=" + EscapeValue(platform::Utf16ToUtf8(icon)) + "\n";
    text += "Terminal=false\n";
    return text;
}

}  // namespace platform
