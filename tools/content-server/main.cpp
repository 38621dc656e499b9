// kelvane-content-server: a local content server for the installer's demo, tests and
// benchmarks. See --help.
#include <stdlib.h>
#include <time.h>

#include <cstring>
#include <iostream>
#include <stdexcept>
#include <string>

#include "numbers.h"
#include "platform/system.h"
#include "publish.h"
#include "server.h"

namespace {

// A raw string, so quotes and line breaks print as typed, and a closing parenthesis directly
// followed by a double quote would end it early. Nothing ties this text to the code: an option
// added to the loop in main, or a key added to ParseFault, has to be described here by hand.
const char kHelp[] = R"(usage:
  kelvane-content-server [serve] --root DIR [options]
  kelvane-content-server publish --root DIR --id ID --version VERSION --from SRC

serve: answers GET on 127.0.0.1 from the content folder DIR, laid out as
  /version/<id>.txt   /<id>/<version>.json   /<id>/<version>/<path>
Every content request must carry a signed path:
  /<YYYYMMDDHHMM>/<md5hex>/<path>   md5hex = md5(key + YYYYMMDDHHMM + <path>)
with <path> exactly as it stands in the request (escapes such as %20 untouched). A bad request
gets 403 and the header "X-Kelvane-Auth-Failure: malformed|timestamp|signature|expired".
Prints the base URL (e.g. http://127.0.0.1:41234) as one line on stdout once it listens.
Stops on SIGINT/SIGTERM.

options:
  --root DIR            content folder (required)
  --port N              TCP port; 0 (default) picks a free one
  --host ADDR           loopback address to bind (default 127.0.0.1; only 127.0.0.0/8, ::1)
  --signing-key KEY     signing key; default $KELVANE_SIGNING_KEY. Never logged.
  --ttl SECONDS         a signed URL is valid until timestamp + TTL (default 1800)
  --tz ZONE             time zone for reading timestamps, e.g. UTC or Asia/Shanghai
                        (default: the local zone)
  --cert FILE --key FILE   serve HTTPS with this certificate chain and private key
  --log FILE            append one JSON line per request, written once the answer has gone
                        out: time_ms, seq (order of arrival), method, path (as received),
                        referer, user_agent, status, bytes (body bytes sent), and auth (the
                        failed check) or fault (the fault applied) when there was one
  --url-file FILE       also write the base URL into FILE
  --watch-stdin         stop when standard input reaches its end (a parent's pipe closing)

time endpoint (unsigned):
  --time-path PATH      its path (default /api/time); answers {"time": <seconds>}
  --time-fixed SECONDS  always answer this time
  --time-offset SECONDS answer the clock plus this (may be negative)
  --time-body TEXT      answer this body verbatim (e.g. a broken one)
  --time-status CODE    answer with this status (default 200)

echo endpoint (unsigned):
  --echo-path PATH      answer POST to PATH with the request body (other POSTs get 404);
                        the log adds content_type and request_bytes for POSTs

faults (repeatable; the first matching one applies):
  --fault 'PATTERN;key=value;...'
    PATTERN is a shell glob ('*' spans '/') matched against the request path and against
    the content path behind a signature, both as received (escaped, e.g. %20), for example
    '/24197/*.bin' or '/api/time'. A ';' cannot appear inside a value.
    status=CODE         answer CODE instead of serving (body empty unless body= is given)
    body=TEXT           answer this body (status 200 unless status= is given)
    redirect=URL        answer 302 to URL
    delay-ms=N          wait N ms before answering
    stall-after=N       send N body bytes, then nothing for stall-ms (default 600000) and close
    stall-ms=N
    drop-after=N        send N body bytes, then close the connection
    rate=N              send the body at N bytes per second
    extra-bytes=N       send N zero bytes past the real body (the length counts them)
    no-length           send no Content-Length: the body ends where the server closes, so a
                        drop-after looks like a complete body
    endless[=TEXT]      answer 200 with TEXT (default 0123456789) repeated for ever, without
                        a length (with rate=, at that many bytes per second)
    fail-first=K        apply this fault to the first K matching requests only, then serve
                        normally (alone it answers those with 503)
    Faults are checked before the signature, so a fault can answer unsigned paths.

publish: copies SRC's files to DIR/<id>/<version>/, writes DIR/<id>/<version>.json
  ({"files": [{"path", "file_size", "crc" (CRC-32, 8 lowercase hex digits)}]}) and then
  DIR/version/<id>.txt holding VERSION.
)";

bool IsLoopback(const std::string& host) {
    return host == "::1" || host == "localhost" || host.rfind("127.", 0) == 0;
}

}  // namespace

// Both commands share one option loop, and what a command requires is checked only after it, so
// options may come in any order. Bad input is reported by throwing: ParseInteger, ParseFault and
// Publish throw as well, and the single catch at the end turns each into one message and exit code
// 2.
int main(int argc, char** argv) {
    try {
        int i = 1;
        std::string command = "serve";
        // The command word may be left out. With "publish --root DIR" parsing starts at index 2;
        // with "--root DIR" alone argv[1] matches neither word, so it starts at 1 and the command
        // stays "serve".
        if (argc > 1 &&
            (std::strcmp(argv[1], "serve") == 0 || std::strcmp(argv[1], "publish") == 0)) {
            command = argv[1];
            i = 2;
        }
        content_server::ServerConfig config;
        content_server::PublishRequest publish;
        std::string timeZone;
        // Read before the options are parsed, so that --signing-key replaces the environment's
        // key.
        if (auto key = platform::GetEnvironmentText("KELVANE_SIGNING_KEY"))
            config.signingKey = *key;
        // A repeated option overwrites its earlier value, except --fault, which adds to a list.
        for (; i < argc; ++i) {
            const std::string option = argv[i];
            if (option == "--help" || option == "-h") {
                std::cout << kHelp;
                return 0;
            }
            // The flags without a value must be handled above the next check, which would
            // otherwise demand a value or swallow the following option.
            if (option == "--watch-stdin") {
                config.watchStdin = true;
                continue;
            }
            if (i + 1 >= argc) throw std::invalid_argument(option + " needs a value");
            // The next argument is taken whatever it looks like, which is what lets "--time-offset
            // -30" work. Advancing i here keeps the loop from reading the value as an option.
            const std::string value = argv[++i];
            if (option == "--root") {
                // Whichever command runs, its own struct has the folder: the two share this
                // option.
                config.root = value;
                publish.root = value;
            } else if (option == "--port") {
                // ParseInteger wants the whole text to be a number: for "80x" only two of three
                // characters are used, so it throws and names the option.
                config.port = static_cast<int>(content_server::ParseInteger(option, value));
            } else if (option == "--host") {
                config.host = value;
            } else if (option == "--signing-key") {
                config.signingKey = value;
            } else if (option == "--ttl") {
                config.ttlSeconds = content_server::ParseInteger(option, value);
            } else if (option == "--tz") {
                timeZone = value;
            } else if (option == "--cert") {
                config.certFile = value;
            } else if (option == "--key") {
                config.keyFile = value;
            } else if (option == "--log") {
                config.logFile = value;
            } else if (option == "--url-file") {
                config.urlFile = value;
            } else if (option == "--time-path") {
                config.timePath = value;
            } else if (option == "--echo-path") {
                // While this stays empty, every POST that no fault answers gets 404.
                config.echoPath = value;
            } else if (option == "--time-fixed") {
                // TimeBody picks the first that is set: --time-body, then --time-fixed, then the
                // clock plus --time-offset. It tests whether a fixed time is present, not its
                // value, so 0 is a usable fixed time.
                config.timeFixed = content_server::ParseInteger(option, value);
            } else if (option == "--time-offset") {
                config.timeOffset = content_server::ParseInteger(option, value);
            } else if (option == "--time-body") {
                config.timeBody = value;
            } else if (option == "--time-status") {
                config.timeStatus = static_cast<int>(content_server::ParseInteger(option, value));
            } else if (option == "--fault") {
                // Command-line order is kept and matters: SelectFault takes the first rule that
                // matches and still applies, so a narrow pattern has to come before a broad one
                // that also covers its paths.
                config.faults.push_back(content_server::ParseFault(value));
            } else if (option == "--id") {
                publish.id = value;
            } else if (option == "--version") {
                publish.version = value;
            } else if (option == "--from") {
                publish.source = value;
            } else {
                throw std::invalid_argument("unknown option " + option + " (see --help)");
            }
        }
        // Handled ahead of the server checks, so publishing needs no signing key. Server options
        // given with it are parsed, and can fail there, but have no further effect.
        if (command == "publish") {
            if (publish.root.empty() || publish.id.empty() || publish.version.empty() ||
                publish.source.empty())
                throw std::invalid_argument("publish needs --root, --id, --version and --from");
            content_server::Publish(publish);
            return 0;
        }
        if (config.root.empty()) throw std::invalid_argument("--root is required (see --help)");
        if (config.signingKey.empty())
            throw std::invalid_argument(
                "no signing key: give --signing-key or KELVANE_SIGNING_KEY");
        // The two differ in emptiness only when just one file was given. RunServer chooses HTTPS
        // by the certificate alone, so a lone --key would be ignored and the server would speak
        // plain HTTP.
        if (config.certFile.empty() != config.keyFile.empty())
            throw std::invalid_argument("--cert and --key go together");
        if (!IsLoopback(config.host))
            throw std::invalid_argument("--host must be a loopback address");
        // 0 is let through: RunServer then binds a free port and reports the number it got in the
        // base URL.
        if (config.port < 0 || config.port > 65535)
            throw std::invalid_argument("--port out of range");
        // Without --tz, a TZ variable inherited from the environment stays in force.
        if (!timeZone.empty()) {
            // Set before any thread starts: timestamps are read with mktime in this zone.
            ::setenv("TZ", timeZone.c_str(), 1);
        }
        ::tzset();
        // Blocks until the server stops. The request handlers hold config by reference, so it must
        // stay alive and unchanged for the whole call. The result is 0 after a normal stop and 2
        // when startup fails.
        return content_server::RunServer(config);
    } catch (const std::exception& e) {
        // Goes to stderr because a parent process reads the base URL from stdout.
        std::cerr << "kelvane-content-server: " << e.what() << "\n";
        return 2;
    }
}
