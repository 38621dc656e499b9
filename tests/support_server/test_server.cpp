#include "support_server/test_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <json/json.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/md5.h"

extern char** environ;

namespace fs = std::filesystem;

namespace kelvane_test {
namespace {

std::string RandomText(size_t length) {
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device device;
    std::mt19937_64 engine((static_cast<uint64_t>(device()) << 32) ^ device());
    std::uniform_int_distribution<size_t> pick(0, sizeof kAlphabet - 2);
    std::string text;
    for (size_t i = 0; i < length; ++i) text += kAlphabet[pick(engine)];
    return text;
}

void WriteWhole(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

std::string LocalTimestamp(int64_t unixSeconds) {
    const time_t when = static_cast<time_t>(unixSeconds);
    tm parts{};
    localtime_r(&when, &parts);
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min);
    return text;
}

}  // namespace

int RunProgram(const std::vector<std::string>& args, bool quiet) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (quiet) posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = -1;
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ContentServerExecutable() {
    return KELVANE_CONTENT_SERVER_PATH;
}

std::string MakeTempDir(const std::string& prefix) {
    std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

RefusingPort::RefusingPort() {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (fd >= 0) close(fd);
        throw std::runtime_error("cannot bind a loopback port");
    }
    port = ntohs(address.sin_port);
}

RefusingPort::~RefusingPort() {
    close(fd);
}

std::string RefusingPort::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port) + path;
}

TempDir::TempDir() : path(MakeTempDir("kelvane-test")) {}

TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
}

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

namespace {

// One set per test process, removed when the process ends.
struct CertificateFolder {
    TestCertificates certificates;
    std::string dir;
    ~CertificateFolder() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

}  // namespace

const TestCertificates& TestCertificates::Get() {
    static CertificateFolder folder;
    static std::once_flag made;
    std::call_once(made, [] {
        TestCertificates& c = folder.certificates;
        const fs::path dir = MakeTempDir("kelvane-test-ca");
        folder.dir = dir.string();
        c.caFile = (dir / "ca.pem").string();
        c.certFile = (dir / "server.pem").string();
        c.keyFile = (dir / "server.key").string();
        c.otherCaFile = (dir / "other-ca.pem").string();
        const std::string ext = (dir / "server.ext").string();
        WriteWhole(ext,
                   "subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
                   "keyUsage=critical,digitalSignature,keyEncipherment\n"
                   "extendedKeyUsage=serverAuth\n");
        const std::string ecKey = "ec";
        const auto makeCa = [&](const std::string& key, const std::string& pem,
                                const std::string& name) {
            return RunProgram({"openssl",
                               "req",
                               "-x509",
                               "-newkey",
                               ecKey,
                               "-pkeyopt",
                               "ec_paramgen_curve:prime256v1",
                               "-nodes",
                               "-keyout",
                               key,
                               "-out",
                               pem,
                               "-days",
                               "3",
                               "-subj",
                               "/CN=" + name,
                               "-addext",
                               "basicConstraints=critical,CA:TRUE",
                               "-addext",
                               "keyUsage=critical,keyCertSign,cRLSign"},
                              true) == 0;
        };
        const std::string caKey = (dir / "ca.key").string();
        const std::string csr = (dir / "server.csr").string();
        const bool ok =
            makeCa(caKey, c.caFile, "Kelvane Test CA") &&
            makeCa((dir / "other-ca.key").string(), c.otherCaFile, "Kelvane Other CA") &&
            RunProgram(
                {"openssl", "req", "-newkey", ecKey, "-pkeyopt", "ec_paramgen_curve:prime256v1",
                 "-nodes", "-keyout", c.keyFile, "-out", csr, "-subj", "/CN=127.0.0.1"},
                true) == 0 &&
            RunProgram({"openssl", "x509", "-req", "-in", csr, "-CA", c.caFile, "-CAkey", caKey,
                        "-CAcreateserial", "-out", c.certFile, "-days", "3", "-extfile", ext},
                       true) == 0;
        if (!ok) throw std::runtime_error("openssl could not make the test certificates");
    });
    return folder.certificates;
}

ContentServer::ContentServer(ServerOptions opts) : options(std::move(opts)) {
    if (options.signingKey.empty()) options.signingKey = RandomText(22);
    workDir = MakeTempDir("kelvane-server");
    if (options.contentDir.empty()) {
        contentDir = (fs::path(workDir) / "content").string();
        fs::create_directories(contentDir);
        ownsContentDir = true;
    } else {
        contentDir = options.contentDir;
    }
    logFile = (fs::path(workDir) / "requests.jsonl").string();

    std::vector<std::string> args = {ContentServerExecutable(),
                                     "serve",
                                     "--root",
                                     contentDir,
                                     "--port",
                                     "0",
                                     "--log",
                                     logFile,
                                     "--watch-stdin",
                                     "--ttl",
                                     std::to_string(options.ttlSeconds),
                                     "--time-path",
                                     options.timePath,
                                     "--echo-path",
                                     options.echoPath};
    if (options.https) {
        const auto& certs = TestCertificates::Get();
        args.insert(args.end(), {"--cert", certs.certFile, "--key", certs.keyFile});
    }
    if (!options.timeZone.empty()) args.insert(args.end(), {"--tz", options.timeZone});
    if (options.timeFixed)
        args.insert(args.end(), {"--time-fixed", std::to_string(*options.timeFixed)});
    if (options.timeOffset)
        args.insert(args.end(), {"--time-offset", std::to_string(*options.timeOffset)});
    if (options.timeBody) args.insert(args.end(), {"--time-body", *options.timeBody});
    if (options.timeStatus != 0)
        args.insert(args.end(), {"--time-status", std::to_string(options.timeStatus)});
    for (const auto& f : options.faults) args.insert(args.end(), {"--fault", f});
    args.insert(args.end(), options.extraArgs.begin(), options.extraArgs.end());

    int toChild[2];
    int fromChild[2];
    if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // The key reaches the server through its environment, not its command line.
    std::vector<std::string> envText;
    for (char** e = environ; *e != nullptr; ++e)
        if (std::string(*e).rfind("KELVANE_SIGNING_KEY=", 0) != 0) envText.emplace_back(*e);
    envText.push_back("KELVANE_SIGNING_KEY=" + options.signingKey);
    // A thread-sanitizer build of the server would stop at reports from inside its HTTP
    // library; those are the library's, not ours.
    bool tsanOptions = false;
    for (auto& e : envText) {
        if (e.rfind("TSAN_OPTIONS=", 0) == 0) {
            e += std::string(":suppressions=") + KELVANE_SERVER_TSAN_SUPPRESSIONS;
            tsanOptions = true;
        }
    }
    if (!tsanOptions)
        envText.push_back(std::string("TSAN_OPTIONS=suppressions=") +
                          KELVANE_SERVER_TSAN_SUPPRESSIONS);
    std::vector<char*> envp;
    for (auto& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t child = -1;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(toChild[0]);
    close(fromChild[1]);
    if (spawned != 0) {
        close(toChild[1]);
        close(fromChild[0]);
        throw std::runtime_error("cannot start " + args[0]);
    }
    pid = child;
    stdinFd = toChild[1];

    // The first stdout line is the base URL, printed once the port is bound.
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (line.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{fromChild[0], POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        char buffer[256];
        const ssize_t n = read(fromChild[0], buffer, sizeof buffer);
        if (n <= 0) break;
        line.append(buffer, static_cast<size_t>(n));
    }
    close(fromChild[0]);
    const size_t end = line.find('\n');
    if (end == std::string::npos) {
        Stop();
        throw std::runtime_error("kelvane-content-server did not start");
    }
    baseUrl = line.substr(0, end);
}

ContentServer::~ContentServer() {
    Stop();
    std::error_code ec;
    fs::remove_all(workDir, ec);
}

std::string ContentServer::CaFile() const {
    return options.https ? TestCertificates::Get().caFile : std::string();
}

void ContentServer::Stop() {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid = -1;
    if (stdinFd >= 0) close(stdinFd);
    stdinFd = -1;
}

void ContentServer::ExportSettings() const {
    setenv("KELVANE_CONTENT_URL", baseUrl.c_str(), 1);
    setenv("KELVANE_TIME_URL", TimeUrl().c_str(), 1);
    setenv("KELVANE_SIGNING_KEY", options.signingKey.c_str(), 1);
    if (options.https)
        setenv("KELVANE_CA_BUNDLE", CaFile().c_str(), 1);
    else
        unsetenv("KELVANE_CA_BUNDLE");
}

void ContentServer::Publish(const std::string& contentId, const std::string& version,
                            const std::map<std::string, std::string>& files) const {
    static std::atomic<int> counter{0};
    const fs::path source = fs::path(workDir) / ("publish-" + std::to_string(++counter));
    fs::create_directories(source);
    for (const auto& [path, bytes] : files) WriteWhole(source / path, bytes);
    const int status =
        RunProgram({ContentServerExecutable(), "publish", "--root", contentDir, "--id", contentId,
                    "--version", version, "--from", source.string()});
    if (status != 0) throw std::runtime_error("publish failed for content id " + contentId);
}

void ContentServer::WriteContentFile(const std::string& relativePath,
                                     const std::string& bytes) const {
    WriteWhole(fs::path(contentDir) / relativePath, bytes);
}

std::string ContentServer::SignedUrl(const std::string& path,
                                     std::optional<int64_t> unixSeconds) const {
    const int64_t when = unixSeconds ? *unixSeconds : static_cast<int64_t>(::time(nullptr));
    const std::string timestamp = LocalTimestamp(when);
    return baseUrl + "/" + timestamp + "/" + Md5Hex(options.signingKey + timestamp + path) + path;
}

std::vector<std::string> ContentServer::LogLines() const {
    std::vector<std::string> lines;
    std::ifstream in(logFile);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty()) lines.push_back(line);
    return lines;
}

std::vector<LogEntry> ContentServer::Log() const {
    std::vector<LogEntry> entries;
    for (const auto& line : LogLines()) {
        Json::CharReaderBuilder builder;
        std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        Json::Value v;
        std::string errors;
        if (!reader->parse(line.data(), line.data() + line.size(), &v, &errors)) continue;
        LogEntry e;
        e.seq = v["seq"].asUInt64();
        e.method = v["method"].asString();
        e.path = v["path"].asString();
        e.referer = v["referer"].asString();
        e.userAgent = v["user_agent"].asString();
        e.contentType = v["content_type"].asString();
        e.requestBytes = v["request_bytes"].asUInt64();
        e.status = v["status"].asInt();
        e.bytes = v["bytes"].asUInt64();
        e.auth = v["auth"].asString();
        e.fault = v["fault"].asString();
        entries.push_back(std::move(e));
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const LogEntry& a, const LogEntry& b) { return a.seq < b.seq; });
    return entries;
}

std::vector<LogEntry> ContentServer::WaitForLog(size_t count,
                                                std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto entries = Log();
        if (entries.size() >= count || std::chrono::steady_clock::now() > deadline) return entries;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace kelvane_test
