#pragma once
// Runs the real kelvane-content-server for a test: a fresh temp content folder, a free port on
// 127.0.0.1, a request log, optionally HTTPS under a throwaway CA. Stops it on destruction.
//
//   kelvane_test::ContentServer server;                 // HTTP, random signing key
//   server.Publish("24197", "1.0", {{"a.txt", "hello"}});
//   std::string url = server.SignedUrl("/24197/1.0/a.txt");
//   server.ExportSettings();   // KELVANE_CONTENT_URL/TIME_URL/SIGNING_KEY/CA_BUNDLE for it
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelvane_test {

// A throwaway certificate authority and a server certificate it signed for 127.0.0.1 and
// localhost, made once per test process with the openssl command.
struct TestCertificates {
    std::string caFile;       // PEM of the CA: trust this to accept the server
    std::string certFile;     // server certificate (PEM)
    std::string keyFile;      // server private key (PEM)
    std::string otherCaFile;  // a second CA that did NOT sign the server certificate
    static const TestCertificates& Get();
};

struct ServerOptions {
    bool https = false;
    std::string signingKey;  // empty: a random 22-character key
    std::string contentDir;  // empty: a fresh temp folder removed at the end
    int64_t ttlSeconds = 1800;
    std::string timeZone;  // empty: the server's local zone
    std::string timePath = "/api/time";
    std::string echoPath = "/api/echo";  // POST here is answered with its own body
    std::optional<int64_t> timeFixed;
    std::optional<int64_t> timeOffset;
    std::optional<std::string> timeBody;
    int timeStatus = 0;                  // 0: 200
    std::vector<std::string> faults;     // "PATTERN;key=value;..." (see --help)
    std::vector<std::string> extraArgs;  // passed through as they are
};

// One line of the request log.
struct LogEntry {
    uint64_t seq = 0;  // order in which the server received the requests
    std::string method;
    std::string path;  // as received, signature included
    std::string referer;
    std::string userAgent;
    std::string contentType;    // of a request body
    uint64_t requestBytes = 0;  // POST body size
    int status = 0;
    uint64_t bytes = 0;
    std::string auth;   // the failed signature check, if any
    std::string fault;  // the fault rule applied, if any
};

class ServerProcess;

class ContentServer {
  public:
    // Starts the server and waits until it listens; throws std::runtime_error when it cannot.
    explicit ContentServer(ServerOptions options = {});
    ~ContentServer();
    ContentServer(const ContentServer&) = delete;
    ContentServer& operator=(const ContentServer&) = delete;

    const std::string& BaseUrl() const { return baseUrl; }  // "http://127.0.0.1:PORT"
    std::string TimeUrl() const { return baseUrl + options.timePath; }
    const std::string& ContentDir() const { return contentDir; }
    const std::string& SigningKey() const { return options.signingKey; }
    bool Https() const { return options.https; }
    // The CA file to trust for this server (empty for HTTP).
    std::string CaFile() const;

    // Sets KELVANE_CONTENT_URL, KELVANE_TIME_URL, KELVANE_SIGNING_KEY and KELVANE_CA_BUNDLE
    // (the last only for HTTPS; unset for HTTP) for this process.
    void ExportSettings() const;

    // Publishes files (relative path -> bytes) as content id/version with the server's
    // publish command, so the version file and file list are the server's own.
    void Publish(const std::string& contentId, const std::string& version,
                 const std::map<std::string, std::string>& files) const;
    // Writes one file into the content folder (relative path, '/' separated).
    void WriteContentFile(const std::string& relativePath, const std::string& bytes) const;

    // A signed URL computed here, independently of the product's signing code, for the
    // given time (default: now) in this process's local zone.
    std::string SignedUrl(const std::string& path,
                          std::optional<int64_t> unixSeconds = std::nullopt) const;

    // In the order the requests arrived (lines are written as answers go out, so the file's own
    // order can differ for requests on different connections).
    std::vector<LogEntry> Log() const;
    std::vector<std::string> LogLines() const;
    // Waits until the log holds at least count lines (the server writes a line just after the
    // response has gone out); returns the log either way.
    std::vector<LogEntry> WaitForLog(
        size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

    void Stop();

  private:
    ServerOptions options;
    std::string contentDir;
    std::string workDir;  // log file, publish sources
    std::string logFile;
    std::string baseUrl;
    bool ownsContentDir = false;
    std::unique_ptr<ServerProcess> process;
};

// A loopback port that is bound but never listened on, held for the object's lifetime: every
// connection to it is refused at once, and no other program can take the port meanwhile.
class RefusingPort {
  public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    int Port() const { return port; }
    // "http://127.0.0.1:PORT" + path.
    std::string Url(const std::string& path) const;

  private:
    intptr_t fd = -1;  // a socket (a SOCKET on Windows)
    int port = 0;
};

// A fresh temp folder for one test, removed with everything in it at the end of the scope.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return path; }
    std::string operator/(const std::string& name) const { return path + "/" + name; }

  private:
    std::string path;
};

// The whole file as bytes; empty when it cannot be read. Text paths are UTF-8.
std::string ReadWholeFile(const std::string& path);
std::string ReadWholeFile(const std::filesystem::path& path);

// Sets or removes an environment variable of this process, as the settings readers see it.
void SetEnvironment(const std::string& name, const std::string& value);
void UnsetEnvironment(const std::string& name);

// Puts this process into a time zone, given by its IANA name ("Asia/Shanghai"), for the scope.
// On POSIX that is TZ. A Windows program follows the zone of the Windows settings, which a
// running test cannot switch (that needs a privilege): there the test is started once per zone
// (under Wine with TZ in its starting environment), and Active() says whether this process runs
// in the zone asked for. Cases skip the rows of other zones.
class ScopedTimeZone {
  public:
    explicit ScopedTimeZone(const std::string& zone);
    ~ScopedTimeZone();
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;
    bool Active() const { return active; }

  private:
    std::string saved;
    bool hadValue = false;
    bool active = false;
};

// The number of threads this process has at the moment.
int ProcessThreadCount();

// Runs a program (looked up on PATH) without a shell and waits for it; its exit status, or -1
// when it could not run or did not exit normally. Its standard output is discarded, and with
// quiet its error output too.
int RunProgram(const std::vector<std::string>& args, bool quiet = false);

// Path of the built kelvane-content-server executable.
std::string ContentServerExecutable();
// A fresh temp folder (removed by the caller).
std::string MakeTempDir(const std::string& prefix);

}  // namespace kelvane_test
