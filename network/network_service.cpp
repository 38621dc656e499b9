/*
 * Carries out HTTP requests in two ways: directly on the caller's thread, or as jobs on one of the
 * pools. An asynchronous method copies its strings into a lambda and hands it to Queue; a worker
 * then runs the request with its own client and calls the sink on that worker's thread. Sinks and
 * user values are captured as plain pointers, so they must stay valid until the job has run or
 * been dropped. The pool pointers are the state shared between threads, and poolsLock guards them
 * between Queue and Shutdown.
 */
#include "network/network_service.h"

#include <curl/curl.h>

#include "network/thread_pool.h"

namespace {

constexpr size_t kWorkersPerPool = 8;

std::unique_ptr<ThreadPool> MakePool() {
    // A pool that cannot be made stays null; the service works on without it.
    try {
        return std::make_unique<ThreadPool>(kWorkersPerPool);
    } catch (...) {
        return nullptr;
    }
}

}  // namespace

// libcurl is initialised before the pools exist, so no worker can reach it too early.
CTarnicNetworkService::CTarnicNetworkService() {
    curl_global_init(CURL_GLOBAL_ALL);
    taskPool = MakePool();
    textPool = MakePool();
    filePool = MakePool();
}

// Shutdown joins the workers first, so no job is still inside libcurl when it is cleaned up.
CTarnicNetworkService::~CTarnicNetworkService() {
    Shutdown();
    curl_global_cleanup();
}

// A second call finds null pointers and does nothing. It must not run inside a pool job, because
// destroying the pool joins the very worker running that job.
void CTarnicNetworkService::Shutdown() {
    for (auto* slot : {&taskPool, &textPool, &filePool}) {
        std::unique_ptr<ThreadPool> pool;
        {
            std::lock_guard<std::mutex> guard(poolsLock);
            pool.swap(*slot);
        }
        // Joins the workers with poolsLock released: a running job that calls Queue needs that
        // lock, and holding it here would leave both waiting forever.
        pool.reset();
    }
}

// The pool comes in as a reference to the member, so its pointer is read only under the lock.
// Keeping the lock through enqueue stops Shutdown from destroying the pool between the check and
// the use.
bool CTarnicNetworkService::Queue(std::unique_ptr<ThreadPool>& pool, std::function<void()> job) {
    std::lock_guard<std::mutex> guard(poolsLock);
    if (!pool) return false;
    try {
        pool->enqueue(std::move(job));  // the future is dropped: nobody waits on a job
        return true;
    } catch (...) {
        // A failed enqueue, for example for lack of memory, looks the same to callers as a missing
        // pool.
        return false;
    }
}

bool CTarnicNetworkService::RunTask(std::function<void()> task) {
    if (!task) return false;
    return Queue(taskPool, std::move(task));
}

HRESULT CTarnicNetworkService::DownloadFileAsync(const char* url, const char* localPath,
                                                 IDownloadFileSink* sink, void* userValue) {
    if (url == nullptr) return E_POINTER;
    // A null path becomes an empty string, which is also what the sink receives.
    std::string path = localPath != nullptr ? localPath : "";
    auto job = [url = std::string(url), path, sink, userValue] {
        CHttpClient client;
        const bool ok = client.DownloadToFile(url, path, nullptr, nullptr);
        if (sink != nullptr) sink->OnDownloadFileDone(ok, url.c_str(), path.c_str(), userValue);
    };
    return Queue(filePool, std::move(job)) ? S_OK : E_POINTER;
}

// Shares filePool with the downloads, so eight long downloads make it wait. An empty body is
// reported as ok = false.
HRESULT CTarnicNetworkService::GetAsync(const char* url, IGetSink* sink, void* userValue) {
    if (url == nullptr) return E_POINTER;
    auto job = [url = std::string(url), sink, userValue] {
        CHttpClient client;
        const std::string body = client.Get(url);
        if (sink != nullptr)
            sink->OnGetDone(!body.empty(), url.c_str(), body.c_str(), body.size(), userValue);
    };
    return Queue(filePool, std::move(job)) ? S_OK : E_POINTER;
}

// The sink gets no success flag or length, only the text, which is valid just for the duration of
// the callback.
HRESULT CTarnicNetworkService::GetTextAsync(const char* url, ITextResultSink* sink, void* userValue,
                                            void* secondUserValue) {
    if (url == nullptr) return E_POINTER;
    auto job = [url = std::string(url), sink, userValue, secondUserValue] {
        CHttpClient client;
        const std::string body = client.Get(url);
        if (sink != nullptr) sink->OnTextResult(body.c_str(), userValue, secondUserValue);
    };
    return Queue(textPool, std::move(job)) ? S_OK : E_POINTER;
}

HRESULT CTarnicNetworkService::PostJsonAsync(const char* url, const char* body,
                                             ITextResultSink* sink, void* userValue,
                                             void* secondUserValue) {
    if (url == nullptr) return E_POINTER;
    // A null body is posted as an empty one.
    auto job = [url = std::string(url), body = std::string(body != nullptr ? body : ""), sink,
                userValue, secondUserValue] {
        CHttpClient client;
        client.SetHeaderLines({"Content-Type:application/json;charset=UTF-8"});
        client.SetTimeouts(5000, 5000);
        const std::string response = client.Post(url, body);
        if (sink != nullptr) sink->OnTextResult(response.c_str(), userValue, secondUserValue);
    };
    return Queue(textPool, std::move(job)) ? S_OK : E_POINTER;
}

std::string CTarnicNetworkService::FetchText(const std::string& url) {
    CHttpClient client;
    return client.Get(url);
}

std::string CTarnicNetworkService::FetchText(const std::string& url,
                                             const std::vector<std::string>& headerLines,
                                             std::string& errorText) {
    // The total of 3000 ms runs out long before the 60-second low-speed window can fill.
    return FetchText(url, headerLines, errorText,
                     {3000, 3000, 1, 60, CHttpClient::kDefaultMaxBodyBytes});
}

std::string CTarnicNetworkService::FetchText(const std::string& url,
                                             const std::vector<std::string>& headerLines,
                                             std::string& errorText,
                                             const TextRequestLimits& limits) {
    CHttpClient client;
    client.SetHeaderLines(headerLines);
    client.SetTimeouts(limits.connectTimeoutMs, limits.totalTimeoutMs);
    client.SetLowSpeed(limits.lowSpeedLimit, limits.lowSpeedTimeSeconds);
    client.SetMaxBodyBytes(limits.maxBodyBytes);
    std::string body = client.Get(url);
    // Overwrites the caller's text after every request, so nothing from an earlier call remains.
    errorText = client.LastErrorText();
    return body;
}

bool CTarnicNetworkService::DownloadFile(const std::string& url, const std::string& localPath,
                                         const std::vector<std::string>& headerLines,
                                         std::string& errorText, void* progressContext,
                                         TransferProgressFn progress) {
    CHttpClient client;
    client.SetHeaderLines(headerLines);
    const bool ok = client.DownloadToFile(url, localPath, progressContext, progress);
    errorText = client.LastErrorText();
    return ok;
}

bool CTarnicNetworkService::DownloadToSink(const std::string& url,
                                           const std::vector<std::string>& headerLines,
                                           std::string& errorText, BodyWriteFn write,
                                           void* writeContext, void* progressContext,
                                           TransferProgressFn progress) {
    CHttpClient client;
    client.SetHeaderLines(headerLines);
    const bool ok = client.DownloadToSink(url, write, writeContext, progressContext, progress);
    errorText = client.LastErrorText();
    return ok;
}
