// Under Wine the Linux content server (and its publish command, and openssl) run through
// kelvane-test-launcher: Wine starts a Linux program from CreateProcessW but gives back no
// process handle and no pipes, so each program's standard input, output and exit status
// travel over a loopback connection the launcher makes back to this process.
#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>
// after windows.h
#include <tlhelp32.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <stdexcept>

#include "tests/support_server/launcher_client.h"
#include "tests/support_server/test_server.h"
#include "tests/support_server/test_server_os.h"

namespace fs = std::filesystem;

namespace kelvane_test {
namespace {

void StartWinsock() {
    static const bool started = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!started) throw std::runtime_error("WSAStartup failed");
}

std::wstring Wide(const std::string& text) {
    const int n =
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
    return wide;
}

// A Windows path ("C:\..." or "C:/...") as the Linux programs see it; other text as it is.
std::string UnixName(const std::string& arg) {
    const bool drivePath = arg.size() >= 3 && std::isalpha(static_cast<unsigned char>(arg[0])) &&
                           arg[1] == ':' && (arg[2] == '\\' || arg[2] == '/');
    if (!drivePath) return arg;
    using Convert = char*(CDECL*)(const wchar_t*);
    static const auto convert = reinterpret_cast<Convert>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (convert == nullptr) throw std::runtime_error("not running under Wine");
    char* unix = convert(Wide(arg).c_str());
    if (unix == nullptr) throw std::runtime_error("no Linux name for " + arg);
    std::string name = unix;
    ::HeapFree(::GetProcessHeap(), 0, unix);
    return name;
}

bool WaitReadable(SOCKET s, std::chrono::milliseconds timeout) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    timeval tv{static_cast<long>(timeout.count() / 1000),
               static_cast<long>(timeout.count() % 1000 * 1000)};
    return ::select(0, &set, nullptr, nullptr, &tv) == 1;
}

// A TCP socket bound to a free loopback port (listening, when asked), and that port.
SOCKET LoopbackSocket(bool listening, uint16_t& port) {
    StartWinsock();
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    if (s == INVALID_SOCKET ||
        ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        (listening && ::listen(s, 1) != 0) ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (s != INVALID_SOCKET) ::closesocket(s);
        throw std::runtime_error(listening ? "cannot listen on a loopback port"
                                           : "cannot bind a loopback port");
    }
    port = ntohs(address.sin_port);
    return s;
}

// Starts the launcher for one program and returns the connection it made back.
SOCKET Launch(const std::string& mode, const std::vector<std::pair<std::string, std::string>>& env,
              const std::vector<std::string>& args) {
    uint16_t port = 0;
    const SOCKET listener = LoopbackSocket(true, port);
    std::wstring command =
        L"\"" + Wide(std::string("Z:") + KELVANE_TEST_LAUNCHER) + L"\" " + std::to_wstring(port);
    for (auto& c : command)
        if (c == L'/') c = L'\\';
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    const BOOL ok = ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                     nullptr, &startup, &started);
    // For a Linux program Wine fills `started` with values that are no handles of this process
    // (stale stack bytes): closing them closed whatever handle had that number, the standard
    // input first, and the listener or a server connection that later took it over. So they
    // are left alone.
    const DWORD startError = ok ? 0 : ::GetLastError();
    SOCKET peer = INVALID_SOCKET;
    if (ok && WaitReadable(listener, std::chrono::seconds(20)))
        peer = ::accept(listener, nullptr, nullptr);
    ::closesocket(listener);
    if (peer == INVALID_SOCKET)
        throw std::runtime_error("kelvane-test-launcher did not start (" +
                                 (ok ? std::string("no connection")
                                     : "CreateProcessW error " + std::to_string(startError)) +
                                 ")");

    std::string request = mode + '\0';
    for (const auto& [name, value] : env) request += name + "=" + value + '\0';
    request += '\0';
    for (const auto& a : args) request += UnixName(a) + '\0';
    request += '\0';
    for (size_t sent = 0; sent < request.size();) {
        const int n =
            ::send(peer, request.data() + sent, static_cast<int>(request.size() - sent), 0);
        if (n <= 0) {
            ::closesocket(peer);
            throw std::runtime_error("cannot talk to kelvane-test-launcher");
        }
        sent += static_cast<size_t>(n);
    }
    return peer;
}

// Reads until the text holds delimiter or the connection ends or the deadline passes.
void ReadUntil(SOCKET s, std::string& text, const std::string& delimiter,
               std::chrono::steady_clock::time_point deadline) {
    while (text.find(delimiter) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !WaitReadable(s, left)) return;
        char buffer[256];
        const int n = ::recv(s, buffer, sizeof buffer, 0);
        if (n <= 0) return;
        text.append(buffer, static_cast<size_t>(n));
    }
}

// The exit status from the launcher's "\nexit N\n" trailer, -1 when none came.
int ExitStatus(SOCKET s, std::string& text, std::chrono::seconds timeout) {
    ReadUntil(s, text, "\nexit ", std::chrono::steady_clock::now() + timeout);
    const size_t at = text.rfind("\nexit ");
    if (at == std::string::npos) return -1;
    ReadUntil(s, text, "\n", std::chrono::steady_clock::now() + std::chrono::seconds(1));
    return std::atoi(text.c_str() + at + 6);
}

class LaunchedServer : public ServerProcess {
  public:
    explicit LaunchedServer(SOCKET s) : s(s) {}
    ~LaunchedServer() override { Stop(); }
    void Stop() override {
        if (s == INVALID_SOCKET) return;
        // The end of its standard input stops the server; the launcher then reports its exit.
        ::shutdown(s, SD_SEND);
        std::string rest;
        ExitStatus(s, rest, std::chrono::seconds(10));
        ::closesocket(s);
        s = INVALID_SOCKET;
    }

  private:
    SOCKET s;
};

}  // namespace

std::string LinuxName(const std::string& path) {
    return UnixName(path);
}

intptr_t LaunchLinuxProgram(const std::string& mode,
                            const std::vector<std::pair<std::string, std::string>>& env,
                            const std::vector<std::string>& args) {
    return static_cast<intptr_t>(Launch(mode, env, args));
}

bool WaitForLauncher(intptr_t connection, std::chrono::milliseconds timeout) {
    return WaitReadable(static_cast<SOCKET>(connection), timeout);
}

int LaunchedExitStatus(intptr_t connection, std::string& text, std::chrono::seconds timeout) {
    return ExitStatus(static_cast<SOCKET>(connection), text, timeout);
}

std::unique_ptr<ServerProcess> StartServer(
    const std::vector<std::string>& args,
    const std::vector<std::pair<std::string, std::string>>& env, std::string& firstLine) {
    const SOCKET s = Launch("serve", env, args);
    auto process = std::make_unique<LaunchedServer>(s);
    std::string line;
    ReadUntil(s, line, "\n", std::chrono::steady_clock::now() + std::chrono::seconds(20));
    const size_t end = line.find('\n');
    // A server that ends at once leaves only the launcher's trailer.
    firstLine = end == std::string::npos || end == 0 ? std::string() : line.substr(0, end);
    return process;
}

int RunProgram(const std::vector<std::string>& args, bool quiet) {
    const SOCKET s = Launch(quiet ? "run-quiet" : "run", {}, args);
    std::string text;
    const int status = ExitStatus(s, text, std::chrono::seconds(60));
    ::closesocket(s);
    return status;
}

std::string ContentServerExecutable() {
    return KELVANE_CONTENT_SERVER_PATH;
}

std::string MakeTempDir(const std::string& prefix) {
    std::random_device device;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "-%08x", static_cast<unsigned>(device()));
        const fs::path path = fs::temp_directory_path() / (prefix + suffix);
        std::error_code ec;
        if (fs::create_directory(path, ec)) return path.string();
    }
    throw std::runtime_error("cannot make a temp folder");
}

RefusingPort::RefusingPort() {
    uint16_t bound = 0;
    fd = static_cast<intptr_t>(LoopbackSocket(false, bound));
    port = bound;
}

RefusingPort::~RefusingPort() {
    ::closesocket(static_cast<SOCKET>(fd));
}

std::string RefusingPort::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port) + path;
}

// _putenv_s keeps the C library's copy and the system's block in step.
void SetEnvironment(const std::string& name, const std::string& value) {
    ::_putenv_s(name.c_str(), value.c_str());
    if (value.empty()) ::SetEnvironmentVariableA(name.c_str(), "");
}

void UnsetEnvironment(const std::string& name) {
    ::_putenv_s(name.c_str(), "");
}

namespace {

// The Windows zones the tests' IANA zones are under Wine (and on Windows).
const std::map<std::string, std::vector<std::wstring>>& WindowsZones() {
    static const std::map<std::string, std::vector<std::wstring>> zones = {
        {"UTC", {L"UTC", L"Greenwich Standard Time"}},
        {"Asia/Shanghai", {L"China Standard Time"}},
        {"America/New_York", {L"Eastern Standard Time"}},
        {"Pacific/Kiritimati", {L"Line Islands Standard Time"}},
    };
    return zones;
}

}  // namespace

ScopedTimeZone::ScopedTimeZone(const std::string& zone) {
    DYNAMIC_TIME_ZONE_INFORMATION current{};
    if (::GetDynamicTimeZoneInformation(&current) == TIME_ZONE_ID_INVALID) return;
    const auto known = WindowsZones().find(zone);
    if (known == WindowsZones().end()) throw std::runtime_error("no Windows zone for " + zone);
    for (const auto& name : known->second)
        if (name == current.TimeZoneKeyName) active = true;
}

ScopedTimeZone::~ScopedTimeZone() = default;

int ProcessThreadCount() {
    const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return -1;
    const DWORD self = ::GetCurrentProcessId();
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    int count = 0;
    for (BOOL more = ::Thread32First(snapshot, &entry); more;
         more = ::Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == self) ++count;
    ::CloseHandle(snapshot);
    return count;
}

std::string LocalTimestamp(int64_t unixSeconds) {
    // In the zone of the Windows settings, which the engine follows too (not the C library's
    // TZ, which Wine passes on from Linux as a zone name the library cannot read).
    const uint64_t ticks = static_cast<uint64_t>(unixSeconds + 11644473600LL) * 10000000u;
    const FILETIME when{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    SYSTEMTIME utc{};
    SYSTEMTIME local{};
    ::FileTimeToSystemTime(&when, &utc);
    ::SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local);
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d", local.wYear, local.wMonth, local.wDay,
                  local.wHour, local.wMinute);
    return text;
}

}  // namespace kelvane_test
