/*
 * Wraps Win32 and C runtime calls behind plain C++ signatures for process-level needs: settings,
 * error text, output, arguments, paths and threads. The functions keep no state between calls and
 * don't depend on one another, so they can be called in any order. Names and values fetched
 * through wide calls pass through win::Narrow on the way out, while error and debug text use the
 * ANSI calls directly.
 */
#include "platform/system.h"

// windows.h before the other system headers, which need its types.
// clang-format off
#include "platform/win/wide.h"

#include <io.h>
#include <shellapi.h>
// clang-format on

#include <cerrno>
#include <vector>

namespace platform {

std::optional<std::string> GetEnvironmentText(const char* name) {
    const std::wstring wideName = win::Wide(std::string_view(name));
    // The W call, so that a value in Chinese survives whatever the ANSI code page is.
    std::vector<wchar_t> buffer(256);
    for (;;) {
        ::SetLastError(ERROR_SUCCESS);
        const DWORD n = ::GetEnvironmentVariableW(wideName.c_str(), buffer.data(),
                                                  static_cast<DWORD>(buffer.size()));
        if (n == 0) {
            // Zero means unset, empty or failed. The last error, cleared before the call, tells
            // unset apart; the other two both give an empty string.
            if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
            return std::string();
        }
        // On success n leaves out the NUL; when the buffer is too small it is the size needed, NUL
        // included. A 300-character value returns 301, then 300 after the resize. The loop also
        // covers a value that grows between calls.
        if (n < buffer.size()) return win::Narrow(std::wstring_view(buffer.data(), n));
        buffer.resize(n);
    }
}

std::string OsErrorText(int code) {
    std::string text = std::to_string(code) + ":";
    HMODULE messages = nullptr;
    // Network-management codes have their texts in a module of their own.
    if (code >= 2100 && code < 3000) {
        messages = ::LoadLibraryExA("netmsg.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
    }
    DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS |
                  FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_MAX_WIDTH_MASK;
    // The module is searched first, then the system's own table.
    if (messages != nullptr) flags |= FORMAT_MESSAGE_FROM_HMODULE;
    char* message = nullptr;
    const DWORD n = ::FormatMessageA(flags, messages, static_cast<DWORD>(code),
                                     MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                                     reinterpret_cast<char*>(&message), 0, nullptr);
    if (n > 0 && message != nullptr) text.append(message, n);
    if (message != nullptr) ::LocalFree(message);
    if (messages != nullptr) ::FreeLibrary(messages);
    return text;
}

bool WriteAll(int fd, const std::string& content) {
    const char* p = content.data();
    size_t left = content.size();
    while (left > 0) {
        // _write returns an int, so chunks stop at 1 GiB to keep the count positive; 3 GiB takes
        // at least three calls.
        const unsigned chunk = left > 0x40000000u ? 0x40000000u : static_cast<unsigned>(left);
        const int n = ::_write(fd, p, chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

void OutputDebugText(const std::string& text) {
    ::OutputDebugStringA(text.c_str());
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) arguments.push_back(win::Narrow(wide[i]));
    ::LocalFree(wide);
    return arguments;
}

const char* PathSeparators() {
    return "\\\\/";
}

std::string SystemRootFolder() {
    return "C:\\\\";
}

std::string ExecutablePath() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD n =
            ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return {};
        if (n < buffer.size()) return win::Narrow(std::wstring_view(buffer.data(), n));
        // A full buffer means a truncated path. Sizes double from 260 and the search gives up once
        // 33280 is also too small.
        if (buffer.size() >= 32768) return {};
        buffer.resize(buffer.size() * 2);
    }
}

void YieldThread() {
    ::SwitchToThread();
}

void SleepMs(uint32_t milliseconds) {
    ::Sleep(milliseconds);
}

uint32_t CurrentProcessId() {
    return ::GetCurrentProcessId();
}

uint32_t CurrentThreadId() {
    return ::GetCurrentThreadId();
}

}  // namespace platform
