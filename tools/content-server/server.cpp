#include "server.h"

#include <httplib.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <thread>

#include "request_log.h"
#include "url_auth.h"

namespace fs = std::filesystem;

namespace content_server {
namespace {

std::atomic<bool> g_stopping{false};
std::atomic<uint64_t> g_arrivals{0};

// What the logger needs to know about the request being answered on this thread; httplib runs
// a request's handler, content provider and logger on one worker thread, in that order.
struct RequestStats {
    uint64_t seq = 0;
    uint64_t bodyBytes = 0;
    bool streamed = false;
    std::string auth;
    std::string fault;
};
thread_local RequestStats t_stats;

int64_t NowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Sleeps in short slices so that stopping the server is never held up by a fault.
bool SleepUnlessStopping(int64_t ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!g_stopping.load()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= until) return true;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            until - now, std::chrono::milliseconds(20)));
    }
    return false;
}

// Holds the average at rate bytes per second: waits until the byte at offset is due. False
// when the server is stopping.
bool WaitUntilDue(std::chrono::steady_clock::time_point started, size_t offset, int64_t rate) {
    const auto due =
        started + std::chrono::microseconds(static_cast<int64_t>(offset * 1000000.0 / rate));
    const auto now = std::chrono::steady_clock::now();
    if (due <= now) return true;
    return SleepUnlessStopping(
        std::chrono::duration_cast<std::chrono::milliseconds>(due - now).count() + 1);
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Percent-decodes a path; false on a decoded NUL. A "%" that begins no escape ("100%.txt") is
// the character itself: clients send a listed path's "%" as it is.
bool DecodePath(const std::string& raw, std::string& decoded) {
    decoded.clear();
    for (size_t i = 0; i < raw.size(); ++i) {
        char c = raw[i];
        const int hi = c == '%' && i + 2 < raw.size() ? HexValue(raw[i + 1]) : -1;
        const int lo = hi >= 0 ? HexValue(raw[i + 2]) : -1;
        if (lo >= 0) {
            c = static_cast<char>(hi * 16 + lo);
            i += 2;
        }
        if (c == '\0') return false;
        decoded += c;
    }
    return true;
}

// The file under root that a decoded content path names, or empty when it names none or
// would reach outside root.
fs::path ResolveContentFile(const fs::path& canonicalRoot, const std::string& decoded) {
    if (decoded.empty() || decoded[0] != '/') return {};
    fs::path relative;
    size_t start = 1;
    while (start <= decoded.size()) {
        size_t end = decoded.find('/', start);
        if (end == std::string::npos) end = decoded.size();
        const std::string piece = decoded.substr(start, end - start);
        start = end + 1;
        if (piece.empty() || piece == ".") continue;
        if (piece == ".." || piece.find('\\') != std::string::npos) return {};
        relative /= piece;
    }
    if (relative.empty()) return {};
    std::error_code ec;
    const fs::path full = fs::weakly_canonical(canonicalRoot / relative, ec);
    if (ec) return {};
    // A symbolic link inside the folder must not lead out of it either.
    const auto [rootEnd, unused] =
        std::mismatch(canonicalRoot.begin(), canonicalRoot.end(), full.begin(), full.end());
    (void)unused;
    if (rootEnd != canonicalRoot.end()) return {};
    if (!fs::is_regular_file(full, ec)) return {};
    return full;
}

std::string ContentType(const fs::path& file) {
    const std::string ext = file.extension().string();
    if (ext == ".json") return "application/json";
    if (ext == ".txt") return "text/plain; charset=utf-8";
    return "application/octet-stream";
}

// A body, either in memory or in a file, sent with the fault's transfer shaping.
void SendBody(httplib::Response& res, int status, std::shared_ptr<std::string> text,
              const fs::path& file, const std::string& contentType, const Fault* fault) {
    res.status = status;
    uint64_t length = 0;
    std::shared_ptr<std::ifstream> in;
    if (!file.empty()) {
        std::error_code ec;
        length = fs::file_size(file, ec);
        in = std::make_shared<std::ifstream>(file, std::ios::binary);
        if (ec || !*in) {
            res.status = 500;
            res.set_content("", "text/plain");
            return;
        }
    } else {
        length = text->size();
    }
    const bool shaped = fault != nullptr && fault->ShapesTransfer();
    if (!shaped && !in) {
        t_stats.bodyBytes = text->size();
        res.set_content(*text, contentType);
        return;
    }
    t_stats.streamed = true;
    Fault shaping = shaped ? *fault : Fault{};
    const uint64_t sourceLength = length;
    length += static_cast<uint64_t>(shaping.extraBytes);
    auto started =
        std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
    auto provide = [text, in, shaping, started, sourceLength](size_t offset, size_t remaining,
                                                              httplib::DataSink& sink) {
        if (g_stopping.load()) return false;
        if (shaping.dropAfter >= 0 && static_cast<int64_t>(offset) >= shaping.dropAfter)
            return false;
        if (shaping.stallAfter >= 0 && static_cast<int64_t>(offset) >= shaping.stallAfter) {
            SleepUnlessStopping(shaping.stallMs);
            return false;
        }
        size_t chunk = std::min<size_t>(remaining, 64 * 1024);
        if (shaping.dropAfter >= 0)
            chunk = std::min<size_t>(chunk, static_cast<size_t>(shaping.dropAfter) - offset);
        if (shaping.stallAfter >= 0)
            chunk = std::min<size_t>(chunk, static_cast<size_t>(shaping.stallAfter) - offset);
        if (shaping.rate > 0) {
            chunk = std::min<size_t>(chunk, std::max<int64_t>(1, shaping.rate / 20));
            if (!WaitUntilDue(*started, offset, shaping.rate)) return false;
        }
        if (chunk == 0) return true;
        // Past the real body come the extra bytes, as zeros.
        std::string buffer(chunk, '\0');
        const size_t fromSource =
            offset < sourceLength ? std::min<size_t>(chunk, sourceLength - offset) : 0;
        if (fromSource > 0 && in) {
            in->seekg(static_cast<std::streamoff>(offset));
            in->read(buffer.data(), static_cast<std::streamsize>(fromSource));
            if (in->gcount() != static_cast<std::streamsize>(fromSource)) return false;
        } else if (fromSource > 0) {
            buffer.replace(0, fromSource, *text, offset, fromSource);
        }
        if (!sink.write(buffer.data(), buffer.size())) return false;
        t_stats.bodyBytes += buffer.size();
        return true;
    };
    if (shaping.noLength) {
        res.set_content_provider(
            contentType, [provide, length](size_t offset, httplib::DataSink& sink) {
                if (offset >= length) {
                    sink.done();
                    return true;
                }
                return provide(offset, static_cast<size_t>(length) - offset, sink);
            });
        return;
    }
    // A provider given a length of 0 is taken for one without a length, which must end the body
    // itself, and this one never would: an empty body, shaped or not, goes out whole with
    // "Content-Length: 0" (no fault can shape bytes that are not there).
    if (length == 0) {
        res.set_content("", contentType);
        return;
    }
    res.set_content_provider(static_cast<size_t>(length), contentType, provide);
}

// A body without a length that never ends: the pattern again and again, in 64 KiB writes (or
// at the fault's rate), until the client gives up or the server stops.
void SendEndless(httplib::Response& res, const Fault& fault) {
    res.status = 200;
    t_stats.streamed = true;
    auto block = std::make_shared<std::string>();
    while (block->size() < 64 * 1024) *block += *fault.endless;
    const int64_t rate = fault.rate;
    auto started =
        std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
    res.set_chunked_content_provider(
        "application/octet-stream", [block, rate, started](size_t offset, httplib::DataSink& sink) {
            if (g_stopping.load()) return false;
            size_t chunk = block->size();
            if (rate > 0) {
                chunk = std::min<size_t>(chunk, std::max<int64_t>(1, rate / 20));
                if (!WaitUntilDue(*started, offset, rate)) return false;
            }
            if (!sink.write(block->data(), chunk)) return false;
            t_stats.bodyBytes += chunk;
            return true;
        });
}

void SendStatus(httplib::Response& res, int status, const std::string& body, const Fault* fault) {
    SendBody(res, status, std::make_shared<std::string>(body), {}, "text/plain", fault);
}

std::string TimeBody(const ServerConfig& config) {
    if (config.timeBody) return *config.timeBody;
    const int64_t t = config.timeFixed ? *config.timeFixed : NowSeconds() + config.timeOffset;
    return "{\"time\": " + std::to_string(t) + "}";
}

void Handle(const ServerConfig& config, const fs::path& root, const httplib::Request& req,
            httplib::Response& res) {
    std::string rawPath = req.target;
    const size_t query = rawPath.find('?');
    if (query != std::string::npos) rawPath.resize(query);

    const bool isTime = rawPath == config.timePath;
    AuthResult auth;
    if (!isTime)
        auth = CheckSignedPath(rawPath, config.signingKey, NowSeconds(), config.ttlSeconds,
                               config.maxAheadSeconds);

    const Fault* fault = SelectFault(config.faults, rawPath, auth.contentPath);
    if (fault != nullptr) {
        t_stats.fault = fault->rule;
        if (fault->delayMs > 0 && !SleepUnlessStopping(fault->delayMs)) {
            SendStatus(res, 503, "", nullptr);
            return;
        }
        if (!fault->redirect.empty()) {
            res.set_redirect(fault->redirect, 302);
            return;
        }
        if (fault->endless) {
            SendEndless(res, *fault);
            return;
        }
        if (fault->status != 0) {
            SendStatus(res, fault->status, fault->body.value_or(""), fault);
            return;
        }
    }

    if (isTime) {
        SendBody(res, config.timeStatus, std::make_shared<std::string>(TimeBody(config)), {},
                 "application/json", fault);
        return;
    }
    if (!auth.ok) {
        t_stats.auth = auth.failure;
        res.set_header("X-Kelvane-Auth-Failure", auth.failure);
        SendStatus(res, 403, "403 Forbidden: " + auth.failure + "\n", nullptr);
        return;
    }
    std::string decoded;
    fs::path file;
    if (DecodePath(auth.contentPath, decoded)) file = ResolveContentFile(root, decoded);
    if (file.empty()) {
        SendStatus(res, 404, "404 Not Found\n", fault);
        return;
    }
    SendBody(res, 200, nullptr, file, ContentType(file), fault);
}

}  // namespace

int RunServer(const ServerConfig& config) {
    std::error_code ec;
    const fs::path root = fs::canonical(config.root, ec);
    if (ec || !fs::is_directory(root)) {
        std::cerr << "kelvane-content-server: no content folder " << config.root << "\n";
        return 2;
    }
    std::unique_ptr<RequestLog> log;
    try {
        log = std::make_unique<RequestLog>(config.logFile);
    } catch (const std::exception& e) {
        std::cerr << "kelvane-content-server: " << e.what() << "\n";
        return 2;
    }

    // Signals are taken by one thread with sigwait, so no handler runs inside a request.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    const bool https = !config.certFile.empty();
    std::unique_ptr<httplib::Server> server;
    if (https) {
        auto tls =
            std::make_unique<httplib::SSLServer>(config.certFile.c_str(), config.keyFile.c_str());
        if (!tls->is_valid()) {
            std::cerr << "kelvane-content-server: cannot load certificate " << config.certFile
                      << " / key " << config.keyFile << "\n";
            return 2;
        }
        server = std::move(tls);
    } else {
        server = std::make_unique<httplib::Server>();
    }
    // Stalled and slow faults hold a worker each; keep enough for parallel clients.
    server->new_task_queue = [] { return new httplib::ThreadPool(64); };
    // Headers and body leave in separate writes (and TLS records): without this, Nagle's
    // algorithm meets the client's delayed ACK and each small answer waits ~40 ms.
    server->set_tcp_nodelay(true);
    server->set_keep_alive_timeout(5);
    server->set_read_timeout(30);
    server->set_write_timeout(30);
    server->set_pre_routing_handler([](const httplib::Request&, httplib::Response&) {
        t_stats = RequestStats{};
        t_stats.seq = ++g_arrivals;
        return httplib::Server::HandlerResponse::Unhandled;
    });
    auto handler = [&config, &root](const httplib::Request& req, httplib::Response& res) {
        Handle(config, root, req, res);
    };
    server->Get(".*", handler);
    server->Post(".*", [&config](const httplib::Request& req, httplib::Response& res) {
        std::string rawPath = req.target.substr(0, req.target.find('?'));
        const Fault* fault = SelectFault(config.faults, rawPath, "");
        if (fault != nullptr) {
            t_stats.fault = fault->rule;
            if (fault->delayMs > 0) SleepUnlessStopping(fault->delayMs);
            if (fault->status != 0) {
                SendStatus(res, fault->status, fault->body.value_or(""), fault);
                return;
            }
        }
        if (config.echoPath.empty() || rawPath != config.echoPath) {
            SendStatus(res, 404, "404 Not Found\n", nullptr);
            return;
        }
        SendBody(res, 200, std::make_shared<std::string>(req.body), {}, "application/octet-stream",
                 fault);
    });
    server->set_logger([&log](const httplib::Request& req, const httplib::Response& res) {
        RequestRecord record;
        record.seq = t_stats.seq;
        record.method = req.method;
        record.path = req.target;
        record.referer = req.get_header_value("Referer");
        record.userAgent = req.get_header_value("User-Agent");
        record.contentType = req.get_header_value("Content-Type");
        record.requestBytes = req.body.size();
        record.status = res.status;
        record.bytes =
            t_stats.streamed ? t_stats.bodyBytes : (req.method == "HEAD" ? 0 : res.body.size());
        record.auth = t_stats.auth;
        record.fault = t_stats.fault;
        log->Write(record);
    });

    int port = config.port;
    if (port == 0) {
        port = server->bind_to_any_port(config.host);
        if (port <= 0) {
            std::cerr << "kelvane-content-server: cannot bind " << config.host << "\n";
            return 2;
        }
    } else if (!server->bind_to_port(config.host, port)) {
        std::cerr << "kelvane-content-server: cannot bind " << config.host << ":" << port << "\n";
        return 2;
    }
    const std::string host =
        config.host.find(':') != std::string::npos ? "[" + config.host + "]" : config.host;
    const std::string baseUrl =
        std::string(https ? "https" : "http") + "://" + host + ":" + std::to_string(port);
    if (!config.urlFile.empty()) {
        std::ofstream(config.urlFile, std::ios::trunc) << baseUrl << "\n";
    }
    std::cout << baseUrl << std::endl;

    // The watchers hold the server itself, never the owning pointer the main thread lets go.
    httplib::Server* running = server.get();
    std::thread signalWaiter([running, signals] {
        int received = 0;
        sigwait(&signals, &received);
        g_stopping.store(true);
        running->stop();
    });
    signalWaiter.detach();
    if (config.watchStdin) {
        std::thread stdinWatcher([running] {
            char buffer[256];
            while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
            }
            g_stopping.store(true);
            running->stop();
        });
        stdinWatcher.detach();
    }

    running->listen_after_bind();
    g_stopping.store(true);
    // The detached watchers may still reference the server: it lives until process exit.
    static httplib::Server* keptAlive = nullptr;
    keptAlive = server.release();
    (void)keptAlive;
    return 0;
}

}  // namespace content_server
