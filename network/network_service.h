#pragma once
// The process's one way to the network and to background threads: synchronous requests on the
// caller's thread, each with a fresh CHttpClient, and three pools of 8 workers (tasks, text
// jobs, file jobs). Reached as CTNSingleton<CTarnicNetworkService>::Instance().
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "network/http_client.h"
#include "platform/com_result.h"
#include "support/tn_singleton.h"

class ThreadPool;

// Bounds of one text request: connection time, total time (0: none), the low-speed abort
// (bytes per second over seconds) and the longest body kept.
struct TextRequestLimits {
    int32_t connectTimeoutMs;
    int32_t totalTimeoutMs;
    int32_t lowSpeedLimit;
    int32_t lowSpeedTimeSeconds;
    uint64_t maxBodyBytes;
};

// A version text is a few bytes: three seconds in all, as for any short content text.
inline constexpr TextRequestLimits kVersionTextLimits{3000, 3000, 1, 60, 1ull << 20};
// A file list grows with the game (hundreds of KB for a big one) and may arrive over a slow
// line, so no total time: a list still arriving at 1 KiB/s goes on, one slower than that for
// 30 s ends, and so does one past 64 MiB.
inline constexpr TextRequestLimits kFileListLimits{3000, 0, 1024, 30, 64ull << 20};
// The server time sits in front of every signed request; a silent or trickling endpoint may
// cost three seconds, then the computer's clock stands in.
inline constexpr TextRequestLimits kServerTimeLimits{3000, 3000, 1, 60, 64ull << 10};

class IDownloadFileSink {
  public:
    virtual void OnDownloadFileDone(bool ok, const char* url, const char* localPath,
                                    void* userValue) = 0;

  protected:
    ~IDownloadFileSink() = default;
};

class IGetSink {
  public:
    virtual void OnGetDone(bool ok, const char* url, const char* body, size_t bodyLength,
                           void* userValue) = 0;

  protected:
    ~IGetSink() = default;
};

class ITextResultSink {
  public:
    virtual void OnTextResult(const char* text, void* userValue, void* secondUserValue) = 0;

  protected:
    ~ITextResultSink() = default;
};

// The asynchronous operations copy their strings, queue a job and return at once: S_OK when
// queued, E_POINTER when their pool is gone (or the URL is null); then the sink is never called.
class ITarnicNetworkService {
  public:
    virtual void Shutdown() = 0;
    virtual HRESULT DownloadFileAsync(const char* url, const char* localPath,
                                      IDownloadFileSink* sink, void* userValue) = 0;
    virtual HRESULT GetAsync(const char* url, IGetSink* sink, void* userValue) = 0;
    virtual HRESULT GetTextAsync(const char* url, ITextResultSink* sink, void* userValue,
                                 void* secondUserValue) = 0;
    virtual HRESULT PostJsonAsync(const char* url, const char* body, ITextResultSink* sink,
                                  void* userValue, void* secondUserValue) = 0;

  protected:
    // Destroyed only through the singleton, never through this interface.
    ~ITarnicNetworkService() = default;
};

class CTarnicNetworkService final : public ITarnicNetworkService {
  public:
    CTarnicNetworkService();
    ~CTarnicNetworkService();
    CTarnicNetworkService(const CTarnicNetworkService&) = delete;
    CTarnicNetworkService& operator=(const CTarnicNetworkService&) = delete;

    // Destroys the three pools in order on the caller's thread: queued work is dropped, running
    // work is waited for. The synchronous requests keep working afterwards.
    void Shutdown() override;
    HRESULT DownloadFileAsync(const char* url, const char* localPath, IDownloadFileSink* sink,
                              void* userValue) override;
    HRESULT GetAsync(const char* url, IGetSink* sink, void* userValue) override;
    HRESULT GetTextAsync(const char* url, ITextResultSink* sink, void* userValue,
                         void* secondUserValue) override;
    HRESULT PostJsonAsync(const char* url, const char* body, ITextResultSink* sink, void* userValue,
                          void* secondUserValue) override;

    // False when the callable is empty or the task pool is gone; completion is not observed.
    bool RunTask(std::function<void()> task);

    // On the calling thread, client timeouts as constructed, no header lines.
    std::string FetchText(const std::string& url);
    // On the calling thread; connect and total timeouts both 3000 ms, a body of at most
    // CHttpClient::kDefaultMaxBodyBytes.
    std::string FetchText(const std::string& url, const std::vector<std::string>& headerLines,
                          std::string& errorText);
    // On the calling thread, within the given bounds.
    std::string FetchText(const std::string& url, const std::vector<std::string>& headerLines,
                          std::string& errorText, const TextRequestLimits& limits);
    // On the calling thread, client timeouts as constructed; progress may be null.
    bool DownloadFile(const std::string& url, const std::string& localPath,
                      const std::vector<std::string>& headerLines, std::string& errorText,
                      void* progressContext, TransferProgressFn progress);
    // As DownloadFile, with the body handed to write instead of a file; no total time limit.
    bool DownloadToSink(const std::string& url, const std::vector<std::string>& headerLines,
                        std::string& errorText, BodyWriteFn write, void* writeContext,
                        void* progressContext, TransferProgressFn progress);

  private:
    // Queues on the pool under the pointer lock; false when the pool is gone.
    bool Queue(std::unique_ptr<ThreadPool>& pool, std::function<void()> job);

    // Guards only the three pointers (never held while a pool is destroyed), so a task that
    // queues more work while Shutdown runs sees a missing pool instead of a dying one.
    std::mutex poolsLock;
    std::unique_ptr<ThreadPool> taskPool;
    std::unique_ptr<ThreadPool> textPool;
    std::unique_ptr<ThreadPool> filePool;
};
