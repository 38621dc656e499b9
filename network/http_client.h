#pragma once
// One HTTP or HTTPS request at a time over a libcurl easy handle, blocking the caller until the
// request has ended. Only a completed transfer with final status 200 is a success; anything
// else leaves a short "[code:text]" in LastErrorText().
#include <cstdint>
#include <string>
#include <vector>

typedef void CURL;
struct curl_slist;

// libcurl's transfer-information form; a non-zero return aborts the transfer.
using TransferProgressFn = int (*)(void* context, int64_t dlTotal, int64_t dlNow, int64_t ulTotal,
                                   int64_t ulNow);
// libcurl's write form: returning anything but size * count aborts the transfer.
using BodyWriteFn = size_t (*)(char* data, size_t size, size_t count, void* context);

struct HttpStatusText {
    int status;
    const char* text;
};
extern const HttpStatusText kStatusTexts[40];

class CHttpClient {
  public:
    CHttpClient();
    ~CHttpClient();
    CHttpClient(const CHttpClient&) = delete;
    CHttpClient& operator=(const CHttpClient&) = delete;

    // Complete lines ("name:value"), sent verbatim and in this order.
    void SetHeaderLines(std::vector<std::string> lines);
    // The low-speed pair keeps its values.
    void SetTimeouts(int32_t connectTimeoutMs, int32_t totalTimeoutMs);

    std::string Get(const std::string& url);
    // The body is not copied by libcurl; it lives in this call's frame for the whole request.
    std::string Post(const std::string& url, const std::string& body);
    // Streams the body into localPath; on any failure after the open the file is removed.
    bool DownloadToFile(const std::string& url, const std::string& localPath, void* progressContext,
                        TransferProgressFn progress);
    // Hands the body to write as it arrives; the receiver owns whatever it writes, and decides
    // by itself what a failure leaves behind.
    bool DownloadToSink(const std::string& url, BodyWriteFn write, void* writeContext,
                        void* progressContext, TransferProgressFn progress);

    std::string LastErrorText() const;

  private:
    // Steps shared by every kind of request; false when preparation or the transfer failed.
    bool Reset();
    bool Prepare(const std::string& url);
    // Get (postBody null) and Post: the body lands in a string.
    std::string RequestToMemory(const std::string& url, const std::string* postBody);
    bool Perform();
    // The request of both downloads, once the body's receiver is set.
    bool PerformDownload(const std::string& url, BodyWriteFn write, void* writeContext,
                         void* progressContext, TransferProgressFn progress);
    bool CheckStatus();
    template <typename T>
    bool Set(int option, T value);

    CURL* easyHandle;
    int32_t lastCode = 0;
    char errorBuffer[256] = {};
    curl_slist* headerList = nullptr;
    int32_t connectTimeoutMs = 3000;
    int32_t lowSpeedLimit = 1;
    int32_t lowSpeedTime = 60;
    int32_t totalTimeoutMs = 0;
    std::vector<std::string> headerLines;
};
