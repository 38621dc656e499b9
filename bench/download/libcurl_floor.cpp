// The floor for one game's download with one connection per request: for each file of a file
// list, a time request and then the signed file request, each with a fresh libcurl easy handle,
// the body streamed into the file. Nothing else: no retries, no progress, no checks.
//
//   bench_download_floor [--idle-threads N] <content base URL> <time URL> <content id> <version>
//                        <file list> <dir> [CA file]
// The signing key comes from KELVANE_SIGNING_KEY. --idle-threads starts N threads that wait for
// nothing once libcurl is set up and joins them at the end, as the product's network service
// starts and joins its pools: what being a process of that many threads costs by itself.
#include <curl/curl.h>
#include <json/json.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "network/signed_url.h"
#include "support/md5.h"

namespace {

std::string caFile;

size_t AppendBody(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

bool Get(const std::string& url, std::FILE* file, std::string* body, curl_slist* headers) {
    CURL* h = curl_easy_init();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    if (headers != nullptr) curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    if (!caFile.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, caFile.c_str());
    if (file != nullptr) {
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, fwrite);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, file);
    } else {
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, AppendBody);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, body);
    }
    long status = 0;
    const bool ok = curl_easy_perform(h) == CURLE_OK &&
                    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK &&
                    status == 200;
    curl_easy_cleanup(h);
    return ok;
}

int64_t ServerTime(const std::string& body) {
    Json::Value root;
    Json::Reader reader;
    if (!reader.parse(body, root) || !root.isObject()) return 0;
    return root["time"].asInt64();
}

}  // namespace

int main(int argc, char** argv) {
    int idleThreads = 0;
    if (argc > 2 && std::string(argv[1]) == "--idle-threads") {
        idleThreads = std::atoi(argv[2]);
        argv += 2;
        argc -= 2;
    }
    if (argc < 7) {
        std::fprintf(stderr, "usage: see the header of libcurl_floor.cpp\n");
        return 2;
    }
    const std::string base = argv[1], timeUrl = argv[2], id = argv[3], version = argv[4];
    const std::string dir = argv[6];
    if (argc > 7) caFile = argv[7];
    const char* key = std::getenv("KELVANE_SIGNING_KEY");
    if (key == nullptr) return 2;

    Json::Value list;
    {
        std::ifstream in(argv[5], std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        Json::Reader reader;
        if (!reader.parse(text, list)) return 2;
    }
    curl_global_init(CURL_GLOBAL_ALL);
    std::mutex idleLock;
    std::condition_variable idleEnd;
    bool ending = false;
    std::vector<std::thread> idle;
    for (int i = 0; i < idleThreads; ++i) {
        idle.emplace_back([&] {
            std::unique_lock<std::mutex> lock(idleLock);
            idleEnd.wait(lock, [&] { return ending; });
        });
    }
    curl_slist* headers = curl_slist_append(nullptr, "referer:www.kelvane.test");
    headers = curl_slist_append(headers, "user-agent:tarnic.exe/6.0 tarnicproxy.exe/1.0");
    int failures = 0;
    for (const Json::Value& item : list["files"]) {
        const std::string path = item["path"].asString();
        std::string body;
        if (!Get(timeUrl, nullptr, &body, nullptr)) body.clear();
        const int64_t now = ServerTime(body);
        const std::string stamp = ContentUrlTimestamp(now != 0 ? now : ::time(nullptr));
        const std::string urlPath = "/" + id + "/" + version + "/" + path;
        const std::string url =
            base + "/" + stamp + "/" + Md5Hex(std::string(key) + stamp + urlPath) + urlPath;
        const std::filesystem::path local = std::filesystem::path(dir) / path;
        std::filesystem::create_directories(local.parent_path());
        std::FILE* file = std::fopen(local.string().c_str(), "wb");
        if (file == nullptr || !Get(url, file, nullptr, headers)) ++failures;
        if (file != nullptr) std::fclose(file);
    }
    curl_slist_free_all(headers);
    {
        std::lock_guard<std::mutex> lock(idleLock);
        ending = true;
    }
    idleEnd.notify_all();
    for (std::thread& thread : idle) thread.join();
    curl_global_cleanup();
    return failures == 0 ? 0 : 1;
}
