#pragma once
// One HTTP or HTTPS request at a time over a libcurl easy handle, blocking the caller until the
// request has ended. Only a completed transfer with final status 200 is a success; anything
// else leaves a short "[code:text]" in LastErrorText().
#include <cstdint>
#include <exception>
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
    // A transfer slower than limit bytes per second for that many seconds is aborted.
    void SetLowSpeed(int32_t bytesPerSecond, int32_t seconds);
    // Get and Post: a response body longer than this fails with [63:Maximum file size
    // exceeded] instead of growing without bound.
    void SetMaxBodyBytes(uint64_t bytes);

    // An exception thrown by the progress function or met while growing a response ends the
    // transfer and is thrown again from the request once it has been cleaned up.
    std::string Get(const std::string& url);
    // The body is not copied by libcurl; it lives in this call's frame for the whole request.
    std::string Post(const std::string& url, const std::string& body);
    // Streams the body into localPath; on any failure after the open the file is removed.
    bool DownloadToFile(const std::string& url, const std::string& localPath, void* progressContext,
                        TransferProgressFn progress);
    // Hands the body to write as it arrives (write must not throw); the receiver owns whatever
    // it writes, and decides by itself what a failure leaves behind. Only the body of a 200
    // answer reaches it: any other status ends the transfer at its first byte, with that
    // status's text.
    bool DownloadToSink(const std::string& url, BodyWriteFn write, void* writeContext,
                        void* progressContext, TransferProgressFn progress);

    std::string LastErrorText() const;

    // Redirects followed by one request before it fails with [47:...].
    static constexpr long kMaxRedirects = 10;
    // The default bound of a response held in memory.
    static constexpr uint64_t kDefaultMaxBodyBytes = 64ull << 20;

  private:
    // What libcurl's callbacks of the current request see.
    struct MemorySink {
        CHttpClient* client = nullptr;
        std::string* response = nullptr;
        uint64_t limit = 0;
        bool overflowed = false;
    };
    struct SinkGate {
        CHttpClient* client = nullptr;
        BodyWriteFn write = nullptr;
        void* context = nullptr;
        bool refusedStatus = false;
    };
    struct ProgressChain {
        CHttpClient* client = nullptr;
        void* context = nullptr;
        TransferProgressFn progress = nullptr;
    };
    static size_t AppendToMemory(char* data, size_t size, size_t count, void* sink);
    static size_t WriteIfOk(char* data, size_t size, size_t count, void* gate);
    static int OnProgress(void* chain, int64_t dlTotal, int64_t dlNow, int64_t ulTotal,
                          int64_t ulNow);
    // Progress: the caller's function when given, and the thread's stop test when one is set.
    void SetProgress(void* context, TransferProgressFn progress);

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
    // Throws what a callback of the request met, once libcurl has let go of the transfer.
    void RethrowCallbackFailure();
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
    uint64_t maxBodyBytes = kDefaultMaxBodyBytes;
    std::vector<std::string> headerLines;
    ProgressChain progressChain;
    std::exception_ptr callbackFailure;
};
