/*
 * Runs a content server as a child process and gives tests the means to fill it, address it and
 * read what it logged. The constructor settles the signing key and folders, turns the options into
 * command-line arguments and takes the base URL from the first line the server prints. Publishing
 * runs the same executable a second time on the shared content folder, while requests are observed
 * by rereading the log file from the work folder. HTTPS servers in one process share a single set
 * of certificates, made on first use.
 */
#include "tests/support_server/test_server.h"

#include <json/json.h>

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
#include "tests/support_server/test_server_os.h"

namespace fs = std::filesystem;

namespace kelvane_test {
namespace {

std::string RandomText(size_t length) {
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device device;
    std::mt19937_64 engine((static_cast<uint64_t>(device()) << 32) ^ device());
    // The array size includes the terminating NUL: 62 characters make 63 bytes, so the highest
    // index allowed is 63 - 2 = 61. The distribution includes both of its ends.
    std::uniform_int_distribution<size_t> pick(0, sizeof kAlphabet - 2);
    std::string text;
    for (size_t i = 0; i < length; ++i) text += kAlphabet[pick(engine)];
    return text;
}

// Creates missing parent folders, so callers can pass nested paths, and replaces a file that
// already exists.
void WriteWhole(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    // Flushing here brings a late write error to light; the stream's destructor would swallow it.
    if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

TempDir::TempDir() : path(MakeTempDir("kelvane-test")) {}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload reports failure without throwing, which matters because an exception
    // leaving a destructor ends the program.
    fs::remove_all(path, ec);
}

std::string ReadWholeFile(const std::string& path) {
    return ReadWholeFile(fs::u8path(path));
}

std::string ReadWholeFile(const fs::path& path) {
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
    // Concurrent first callers wait here until one of them has made the files. If the function
    // throws, the flag stays unset and the next call tries again.
    std::call_once(made, [] {
        TestCertificates& c = folder.certificates;
        const fs::path dir = MakeTempDir("kelvane-test-ca");
        // Recorded before openssl runs, so the folder is removed at process exit even if a later
        // step fails.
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
        // Makes a self-signed CA certificate with its unencrypted key and returns whether openssl
        // exited with 0. It is used for both authorities, which share no key.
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
        // The order matters: the last command signs the request from the third step with the CA
        // key from the first. The && chain stops at the first failure, so no command runs on
        // missing input.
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
    // The generated key is stored back into options, so the server's environment, SignedUrl,
    // SigningKey and ExportSettings all use the same one.
    if (options.signingKey.empty()) options.signingKey = RandomText(22);
    workDir = MakeTempDir("kelvane-server");
    if (options.contentDir.empty()) {
        // A generated content folder lies inside workDir and disappears with it in the destructor.
        // A folder given by the caller lies elsewhere and is left in place.
        contentDir = (fs::path(workDir) / "content").string();
        fs::create_directories(contentDir);
        ownsContentDir = true;
    } else {
        contentDir = options.contentDir;
    }
    logFile = (fs::path(workDir) / "requests.jsonl").string();

    // Port 0 leaves the choice of port to the server, so the address is known only once its first
    // output line has been read.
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
    // An optional that holds an empty string still passes its option, so an empty body differs
    // from no override. The zone and status settings use an empty string and 0 for "not set"
    // instead.
    if (options.timeBody) args.insert(args.end(), {"--time-body", *options.timeBody});
    if (options.timeStatus != 0)
        args.insert(args.end(), {"--time-status", std::to_string(options.timeStatus)});
    for (const auto& f : options.faults) args.insert(args.end(), {"--fault", f});
    args.insert(args.end(), options.extraArgs.begin(), options.extraArgs.end());

    // The key reaches the server through its environment, not its command line.
    std::string line;
    process = StartServer(args, {{"KELVANE_SIGNING_KEY", options.signingKey}}, line);
    // An empty line stands both for a server that printed nothing in time and for one that exited
    // before finishing the line.
    if (line.empty()) {
        Stop();
        throw std::runtime_error("kelvane-content-server did not start");
    }
    baseUrl = line;
}

ContentServer::~ContentServer() {
    // The server has to end first, since its log file lies in the folder removed next.
    Stop();
    std::error_code ec;
    fs::remove_all(workDir, ec);
}

std::string ContentServer::CaFile() const {
    return options.https ? TestCertificates::Get().caFile : std::string();
}

// Can be called repeatedly: after the first call process is null and nothing happens. The folders
// stay until destruction, so the log can still be read after stopping.
void ContentServer::Stop() {
    if (process) process->Stop();
    process.reset();
}

void ContentServer::ExportSettings() const {
    SetEnvironment("KELVANE_CONTENT_URL", baseUrl);
    SetEnvironment("KELVANE_TIME_URL", TimeUrl());
    SetEnvironment("KELVANE_SIGNING_KEY", options.signingKey);
    if (options.https)
        SetEnvironment("KELVANE_CA_BUNDLE", CaFile());
    else
        UnsetEnvironment("KELVANE_CA_BUNDLE");
}

void ContentServer::Publish(const std::string& contentId, const std::string& version,
                            const std::map<std::string, std::string>& files) const {
    static std::atomic<int> counter{0};
    // The counter is shared by all servers in the process and gives each call a source folder of
    // its own, so files from an earlier publish cannot slip into this version. Being atomic, it
    // also keeps concurrent calls apart.
    const fs::path source = fs::path(workDir) / ("publish-" + std::to_string(++counter));
    fs::create_directories(source);
    for (const auto& [path, bytes] : files) WriteWhole(source / fs::u8path(path), bytes);
    const int status =
        RunProgram({ContentServerExecutable(), "publish", "--root", contentDir, "--id", contentId,
                    "--version", version, "--from", source.string()});
    if (status != 0) throw std::runtime_error("publish failed for content id " + contentId);
}

void ContentServer::WriteContentFile(const std::string& relativePath,
                                     const std::string& bytes) const {
    WriteWhole(fs::u8path(contentDir) / fs::u8path(relativePath), bytes);
}

std::string ContentServer::SignedUrl(const std::string& path,
                                     std::optional<int64_t> unixSeconds) const {
    const int64_t when = unixSeconds ? *unixSeconds : static_cast<int64_t>(::time(nullptr));
    const std::string timestamp = LocalTimestamp(when);
    // The digest covers key, timestamp and path joined without separators, and not the host. The
    // path must begin with "/", as it follows the digest directly: "/24197/1.0/a.txt" gives
    // BASE/202501050907/DIGEST/24197/1.0/a.txt. The timestamp stops at minutes, so two calls for
    // one path within the same minute return the same URL.
    return baseUrl + "/" + timestamp + "/" + Md5Hex(options.signingKey + timestamp + path) + path;
}

std::vector<std::string> ContentServer::LogLines() const {
    std::vector<std::string> lines;
    // A log that does not exist yet reads as no lines rather than as an error.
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
        // A line that does not parse is skipped, for example one the server is still writing, so
        // Log can return fewer entries than LogLines. In a parsed object an absent field reads as
        // null and becomes 0 or an empty string.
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
    // Entries with equal seq keep their order from the file.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const LogEntry& a, const LogEntry& b) { return a.seq < b.seq; });
    return entries;
}

std::vector<LogEntry> ContentServer::WaitForLog(size_t count,
                                                std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto entries = Log();
        // The log is read before the clock is checked, so even a zero timeout returns one full
        // reading. Parsed entries are counted, not raw lines, and after the timeout the result may
        // hold fewer than count, which the caller has to check.
        if (entries.size() >= count || std::chrono::steady_clock::now() > deadline) return entries;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace kelvane_test
