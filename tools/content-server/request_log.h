#pragma once
// One JSON object per line for every request answered, for tests to read back.
#include <cstdint>
#include <fstream>
#include <mutex>
#include <string>

namespace content_server {

struct RequestRecord {
    uint64_t seq = 0;  // order of arrival, from 1
    std::string method;
    std::string path;  // the request target as received
    std::string referer;
    std::string userAgent;
    std::string contentType;  // of the request body, when it had one
    uint64_t requestBytes = 0;
    int status = 0;
    uint64_t bytes = 0;  // body bytes actually sent
    std::string auth;    // failed signature check, if any
    std::string fault;   // the fault rule applied, if any
};

class RequestLog {
  public:
    // An empty path logs nothing. Throws std::runtime_error when the file cannot be opened.
    explicit RequestLog(const std::string& path);
    void Write(const RequestRecord& record);

  private:
    std::mutex lock;
    std::ofstream out;
    bool enabled = false;
};

std::string JsonQuote(const std::string& text);

}  // namespace content_server
