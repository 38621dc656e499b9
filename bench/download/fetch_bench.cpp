// One game's download several ways, side by side in one run, from the local content server
// over HTTP and HTTPS:
//   kelvane-fetch >null  the product: StartDownload with its whole task (versions, file lists,
//                        skip check, progress, events), its report lines into /dev/null;
//   kelvane-fetch >file  the same, its report lines into a file;
//   curl loop            the curl command per request: a time request, then the signed file
//                        request, a fresh process and connection each;
//   floor, full bundle   (HTTPS only) bench_download_floor trusting the system bundle plus the
//                        test CA, read afresh for every handle, as libcurl does by itself;
//   floor, 24 threads    (with --threads 1) the libcurl floor below, also starting 24 threads that
//                        wait for nothing and joining them at the end, as the network service's
//                        three pools of 8 are started and joined: what the pools cost by being;
//   libcurl floor        bench_download_floor: the same two requests per file with a fresh easy
//                        handle each, in a minimal program, over HTTPS trusting only the server's
//                        CA (CURLOPT_CAINFO) as a minimal client would: the floor that one
//                        connection per request allows.
// The ways take turns within each sample; "x floor" is the median of the per-sample ratios to
// the floor, with their range and with "95% of median", the ranks of the sorted ratios that hold
// the true median with 95 % confidence (a sign-test interval: no assumption about the ratios'
// spread, which on a shared machine has long tails); "CPU s" the median user and system time of
// the way's processes (the server's is not in it), which other load on the machine moves less
// than the wall time.
//
//   bench_download_fetch [--runs N] [--small-count N] [--small-kib N] [--large-count N]
//                        [--large-mib N] [--proto http|https|both] [--fetch PATH] [--curl 0]
//                        [--bundle 0] [--sets small|large|both] [--server nginx] [--threads 1]
// --fetch times another kelvane-fetch build in place of this one (to compare two builds with
// the same floor); --proto leaves out the other protocol's rows, --curl 0 the curl loop,
// --bundle 0 the full-bundle floor, --threads 1 adds the 24-thread floor, --sets the other set;
// --server nginx serves the content from Debian's nginx-light in place of kelvane-content-server
// (no curl loop then).
#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <json/json.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "tests/support_server/test_server.h"

extern char** environ;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Outcome {
    double seconds = 0;
    long peakRssKib = 0;    // children only (kelvane-fetch), 0 where not measured
    double cpuSeconds = 0;  // user and system time of the children, less moved by other load
};

// What the last Spawn's child used; a way that spawns several adds them up.
thread_local double g_childCpu = 0;

struct Game {
    int32_t id = 0;
    std::string version = "1.0";
    std::vector<std::string> paths;
    uint64_t bytes = 0;
};

int Spawn(const std::vector<std::string>& args, long* peakRssKib = nullptr,
          const char* stdoutPath = "/dev/null") {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, stdoutPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = -1;
    const int rc = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    if (peakRssKib != nullptr) *peakRssKib = usage.ru_maxrss;
    g_childCpu += usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
                  usage.ru_stime.tv_usec / 1e6;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Bytes(size_t size, unsigned seed) {
    std::string data(size, '\0');
    uint64_t x = 0x9E3779B97F4A7C15ull * (seed + 1);
    for (size_t i = 0; i < size; i += 8) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        std::memcpy(&data[i], &x, std::min<size_t>(8, size - i));
    }
    return data;
}

int64_t TimeFromBody(const std::string& body) {
    Json::Value root;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::istringstream in(body);
    if (!Json::parseFromStream(builder, in, &root, &errors) || !root.isObject()) return 0;
    return root["time"].asInt64();
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

const std::vector<std::string> kHeaders = {"referer:www.kelvane.test",
                                           "user-agent:tarnic.exe/6.0 tarnicproxy.exe/1.0"};

std::string UrlPath(const std::string& path) {
    std::string out;
    for (char c : path) out += c == ' ' ? std::string("%20") : std::string(1, c);
    return out;
}

// Where the programs send their requests: the content server, or nginx in its place.
struct Endpoints {
    std::string base, time;
};

bool RunFloor(const Endpoints& at, const Game& game, const std::string& dir,
              const std::string& caFile, const std::string& listFile, int idleThreads = 0) {
    std::vector<std::string> args = {KELVANE_FLOOR_PATH};
    if (idleThreads > 0) args.insert(args.end(), {"--idle-threads", std::to_string(idleThreads)});
    args.insert(args.end(),
                {at.base, at.time, std::to_string(game.id), game.version, listFile, dir});
    if (!caFile.empty()) args.push_back(caFile);
    return Spawn(args) == 0;
}

bool RunCurlLoop(const kelvane_test::ContentServer& server, const Game& game,
                 const std::string& dir, const std::string& caFile) {
    std::vector<std::string> base = {"curl", "-s", "-f"};
    if (!caFile.empty()) base.insert(base.end(), {"--cacert", caFile});
    const std::string timeFile = dir + "/.time";
    for (const std::string& path : game.paths) {
        std::vector<std::string> timeArgs = base;
        timeArgs.insert(timeArgs.end(), {"-o", timeFile, server.TimeUrl()});
        if (Spawn(timeArgs) != 0) return false;
        const int64_t now = TimeFromBody(ReadFile(timeFile));
        const std::string url = server.SignedUrl(
            "/" + std::to_string(game.id) + "/" + game.version + "/" + UrlPath(path),
            now != 0 ? now : static_cast<int64_t>(::time(nullptr)));
        const fs::path local = fs::path(dir) / path;
        fs::create_directories(local.parent_path());
        std::vector<std::string> fileArgs = base;
        for (const auto& line : kHeaders) fileArgs.insert(fileArgs.end(), {"-H", line});
        fileArgs.insert(fileArgs.end(), {"-o", local.string(), url});
        if (Spawn(fileArgs) != 0) return false;
    }
    return true;
}

std::string g_fetchPath = KELVANE_FETCH_PATH;

bool RunFetch(const Game& game, const std::string& dir, long* peakRssKib, const char* out) {
    return Spawn({g_fetchPath, std::to_string(game.id), dir}, peakRssKib, out) == 0;
}

using Run = std::function<bool(const std::string&, long*)>;

int FreeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    return ntohs(address.sin_port);
}

// Debian's nginx (nginx-light) serving the same content folder as a fast static server: the
// signature's two path parts are dropped, the time endpoint answers a fixed time. A slower
// server would hide the client's own cost.
class Nginx {
  public:
    Nginx(const std::string& work, const std::string& content, bool https) {
        fs::create_directories(work + "/temp");
        const int port = FreeLoopbackPort();
        const auto& certs = kelvane_test::TestCertificates::Get();
        std::ofstream conf(work + "/nginx.conf");
        conf << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
             << "error_log " << work << "/error.log;\npid " << work << "/nginx.pid;\n"
             << "events { worker_connections 256; }\nhttp {\n  access_log off;\n";
        for (const char* kind : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
            conf << "  " << kind << "_temp_path " << work << "/temp/" << kind << ";\n";
        conf << "  server {\n    listen 127.0.0.1:" << port << (https ? " ssl" : "") << ";\n";
        if (https)
            conf << "    ssl_certificate " << certs.certFile << ";\n    ssl_certificate_key "
                 << certs.keyFile << ";\n";
        conf << "    root " << content << ";\n"
             << "    location = /api/time { default_type application/json; return 200 "
             << "'{\"time\": " << ::time(nullptr) << "}'; }\n"
             << "    location / { rewrite \"^/[0-9]{12}/[0-9a-f]{32}(/.*)$\" $1 break; }\n"
             << "  }\n}\n";
        conf.close();
        const std::vector<std::string> args = {"nginx", "-e", work + "/error.log", "-p",
                                               work,    "-c", work + "/nginx.conf"};
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (posix_spawnp(&pid, "nginx", nullptr, nullptr, argv.data(), environ) != 0) {
            std::cerr << "bench: nginx cannot be started (Debian's nginx-light)\n";
            std::exit(1);
        }
        at.base = std::string(https ? "https" : "http") + "://127.0.0.1:" + std::to_string(port);
        at.time = at.base + "/api/time";
        // Ready once it answers the time.
        for (int i = 0; i < 200; ++i) {
            CURL* h = curl_easy_init();
            curl_easy_setopt(h, CURLOPT_URL, at.time.c_str());
            curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 0L);
            curl_easy_setopt(
                h, CURLOPT_WRITEFUNCTION, +[](char*, size_t a, size_t b, void*) { return a * b; });
            const bool up = curl_easy_perform(h) == CURLE_OK;
            curl_easy_cleanup(h);
            if (up) return;
            ::usleep(20000);
        }
        std::cerr << "bench: nginx did not answer; see " << work << "/error.log\n";
        std::exit(1);
    }
    ~Nginx() {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
    Nginx(const Nginx&) = delete;
    Nginx& operator=(const Nginx&) = delete;

    Endpoints at;

  private:
    pid_t pid = -1;
};

struct Summary {
    Outcome median;
    double ratio = 0, lowest = 0, highest = 0;  // to the last way, per sample
    double medianLow = 0, medianHigh = 0;       // where the median lies, 95 % confidence
    double cpuSeconds = 0;                      // median
};

// Each way's median over runs, and its per-sample ratio to the last way (the floor); the ways
// take turns within each run, so that a change in the machine's load touches them alike, and
// each run starts the turns with the next way, so that none always follows the same one. Each
// run gets a fresh empty folder, and the file system has written back what the run before left
// (its files and their removal) before the clock starts; a first round warms up.
std::vector<Summary> Measure(int runs, const std::string& scratch,
                             const std::vector<std::pair<const char*, Run>>& ways) {
    std::vector<std::vector<Outcome>> outcomes(ways.size());
    for (int i = 0; i <= runs; ++i) {
        for (size_t turn = 0; turn < ways.size(); ++turn) {
            const size_t w = (turn + static_cast<size_t>(i)) % ways.size();
            const std::string dir = scratch + "/run";
            fs::remove_all(dir);
            fs::create_directories(dir);
            ::sync();
            Outcome o;
            g_childCpu = 0;
            const auto start = Clock::now();
            if (!ways[w].second(dir, &o.peakRssKib)) {
                std::cerr << "bench: " << ways[w].first << " failed\n";
                std::exit(1);
            }
            o.seconds = std::chrono::duration<double>(Clock::now() - start).count();
            o.cpuSeconds = g_childCpu;
            if (i > 0) outcomes[w].push_back(o);
        }
    }
    std::vector<Summary> summaries;
    for (auto& list : outcomes) {
        Summary summary;
        std::vector<double> ratios;
        for (size_t i = 0; i < list.size(); ++i)
            ratios.push_back(list[i].seconds / outcomes.back()[i].seconds);
        std::sort(ratios.begin(), ratios.end());
        summary.ratio = ratios[ratios.size() / 2];
        summary.lowest = ratios.front();
        summary.highest = ratios.back();
        // Ranks n/2 -+ 1.96 sqrt(n)/2 (one-based), the normal approximation of the binomial.
        const double n = static_cast<double>(ratios.size());
        const double half = 1.96 * std::sqrt(n) / 2;
        const size_t low = static_cast<size_t>(std::max(1.0, std::floor(n / 2 - half)));
        const size_t high = static_cast<size_t>(std::min(n, std::ceil(n / 2 + 1 + half)));
        summary.medianLow = ratios[low - 1];
        summary.medianHigh = ratios[high - 1];
        std::vector<double> cpu;
        for (const Outcome& o : list) cpu.push_back(o.cpuSeconds);
        std::sort(cpu.begin(), cpu.end());
        summary.cpuSeconds = cpu[cpu.size() / 2];
        std::sort(list.begin(), list.end(),
                  [](const Outcome& a, const Outcome& b) { return a.seconds < b.seconds; });
        summary.median = list[list.size() / 2];
        summaries.push_back(summary);
    }
    return summaries;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 3, smallCount = 200, smallKib = 64, largeCount = 4, largeMib = 64;
    std::string proto = "both";
    bool withCurl = true, withBundle = true, withThreads = false;
    std::string sets = "both";
    bool useNginx = false;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        const int value = std::atoi(argv[i + 1]);
        if (option == "--proto") proto = argv[i + 1];
        if (option == "--curl") withCurl = value != 0;
        if (option == "--bundle") withBundle = value != 0;
        if (option == "--threads") withThreads = value != 0;
        if (option == "--sets") sets = argv[i + 1];
        if (option == "--server") useNginx = std::string(argv[i + 1]) == "nginx";
        if (option == "--fetch") g_fetchPath = argv[i + 1];
        if (option == "--runs") runs = value;
        if (option == "--small-count") smallCount = value;
        if (option == "--small-kib") smallKib = value;
        if (option == "--large-count") largeCount = value;
        if (option == "--large-mib") largeMib = value;
    }
    curl_global_init(CURL_GLOBAL_ALL);
    const std::string scratch = kelvane_test::MakeTempDir("kelvane-bench-download");
    const std::string content = scratch + "/content";
    fs::create_directories(content);

    // Files are written in small pieces, so that this process never grows: a child started
    // from it inherits its peak memory figure, and kelvane-fetch's own peak is what is shown.
    Game small{7001, "1.0", {}, 0};
    Game large{7002, "1.0", {}, 0};
    const auto publish = [&](const Game& game, const std::string& stem, int count, size_t bytes) {
        const std::string source = scratch + "/source-" + std::to_string(game.id);
        fs::create_directories(source + "/" + stem);
        for (int i = 0; i < count; ++i) {
            std::ofstream out(source + "/" + stem + "/f" + std::to_string(i) + ".bin",
                              std::ios::binary);
            for (size_t done = 0; done < bytes; done += 1 << 20) {
                out << Bytes(std::min<size_t>(1 << 20, bytes - done), i * 7919 + done);
            }
        }
        if (Spawn({kelvane_test::ContentServerExecutable(), "publish", "--root", content, "--id",
                   std::to_string(game.id), "--version", game.version, "--from", source}) != 0) {
            std::cerr << "bench: publish failed\n";
            std::exit(1);
        }
        fs::remove_all(source);
    };
    publish(small, "data", smallCount, static_cast<size_t>(smallKib) * 1024);
    publish(large, "pak", largeCount, static_cast<size_t>(largeMib) << 20);
    // The published lists give the order kelvane-fetch fetches in; the loops use the same.
    for (Game* game : {&small, &large}) {
        Json::Value list;
        Json::CharReaderBuilder builder;
        std::string errors;
        std::ifstream in(content + "/" + std::to_string(game->id) + "/" + game->version + ".json");
        Json::parseFromStream(builder, in, &list, &errors);
        for (const auto& item : list["files"]) {
            game->paths.push_back(item["path"].asString());
            game->bytes += item["file_size"].asUInt64();
        }
    }

    std::printf("%d paired samples per row\n", runs);
    std::printf("%-6s %-6s %-19s %9s %11s %12s %10s %8s %15s %15s %7s\n", "proto", "set", "way",
                "wall s", "MiB/s", "ms per file", "peak RSS", "x floor", "range", "95% of median",
                "CPU s");
    const std::string fetchOut = scratch + "/fetch-out.txt";
    for (const bool https : {false, true}) {
        if (proto != "both" && proto != (https ? "https" : "http")) continue;
        kelvane_test::ServerOptions options;
        options.https = https;
        options.contentDir = content;
        kelvane_test::ContentServer server(options);
        server.ExportSettings();
        ::setenv("KELVANE_COLLECTOR_HOST", "127.0.0.1", 1);
        Endpoints at{server.BaseUrl(), server.TimeUrl()};
        std::unique_ptr<Nginx> nginx;
        if (useNginx) {
            nginx = std::make_unique<Nginx>(scratch + "/nginx-" + (https ? "https" : "http"),
                                            content, https);
            at = nginx->at;
            ::setenv("KELVANE_CONTENT_URL", at.base.c_str(), 1);
            ::setenv("KELVANE_TIME_URL", at.time.c_str(), 1);
        }
        std::string combinedCa;
        const std::string serverCa = https ? server.CaFile() : std::string();
        if (https) {
            combinedCa = scratch + "/combined-ca.pem";
            std::ofstream out(combinedCa, std::ios::binary);
            out << ReadFile("/etc/ssl/certs/ca-certificates.crt") << ReadFile(server.CaFile());
        }
        for (const Game* game : {&small, &large}) {
            const char* set = game == &small ? "small" : "large";
            if (sets != "both" && sets != set) continue;
            const std::string list =
                content + "/" + std::to_string(game->id) + "/" + game->version + ".json";
            std::vector<std::pair<const char*, Run>> ways = {
                {"kelvane-fetch >null",
                 [&](const std::string& dir, long* rss) {
                     return RunFetch(*game, dir, rss, "/dev/null");
                 }},
                {"kelvane-fetch >file",
                 [&](const std::string& dir, long* rss) {
                     return RunFetch(*game, dir, rss, fetchOut.c_str());
                 }},
            };
            if (withCurl && !useNginx)
                ways.push_back({"curl loop", [&](const std::string& dir, long*) {
                                    return RunCurlLoop(server, *game, dir, combinedCa);
                                }});
            if (https && withBundle)
                ways.push_back({"floor, full bundle", [&](const std::string& dir, long*) {
                                    return RunFloor(at, *game, dir, combinedCa, list);
                                }});
            if (withThreads)
                ways.push_back({"floor, 24 threads", [&](const std::string& dir, long*) {
                                    return RunFloor(at, *game, dir, serverCa, list, 24);
                                }});
            ways.push_back({"libcurl floor", [&](const std::string& dir, long*) {
                                return RunFloor(at, *game, dir, serverCa, list);
                            }});
            const std::vector<Summary> summaries = Measure(runs, scratch, ways);
            for (size_t w = 0; w < ways.size(); ++w) {
                const Summary& row = summaries[w];
                const Outcome& o = row.median;
                std::printf(
                    "%-6s %-6s %-19s %9.3f %11.1f %12.2f %9ld K %8.3f %7.3f-%.3f %9.3f-%.3f "
                    "%7.3f\n",
                    https ? "https" : "http", set, ways[w].first, o.seconds,
                    static_cast<double>(game->bytes) / (1 << 20) / o.seconds,
                    o.seconds * 1000.0 / game->paths.size(), o.peakRssKib, row.ratio, row.lowest,
                    row.highest, row.medianLow, row.medianHigh, row.cpuSeconds);
                std::fflush(stdout);
            }
        }
    }
    fs::remove_all(scratch);
    curl_global_cleanup();
    return 0;
}
