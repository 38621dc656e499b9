#include "network/http_client.h"

// The protocol masks are set in their numeric form (HTTP | HTTPS), which libcurl 7.85+ marks
// as deprecated in favour of the text form; both mean the same.
#define CURL_DISABLE_DEPRECATION
#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <type_traits>

#include "network/http_client_test_seam.h"
#include "network/request_stop.h"
#include "network/trust_store.h"
#include "platform/binary_file.h"
#include "platform/system.h"
#include "support/settings.h"

static_assert(std::is_same_v<curl_off_t, int64_t>, "the progress function's form is libcurl's");

const HttpStatusText kStatusTexts[40] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Time-out"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Request Entity Too Large"},
    {414, "Request-URI Too Large"},
    {415, "Unsupported Media Type"},
    {416, "Requested range not satisfiable"},
    {417, "Expectation Failed"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Time-out"},
    {505, "Version Not Supported"},
};

namespace {

std::atomic<int32_t> g_lowSpeedTimeOverride{0};

size_t WriteToFile(char* data, size_t size, size_t count, void* userData) {
    return std::fwrite(data, size, count, static_cast<std::FILE*>(userData)) * size;
}

// Gives this request's TLS context the process's shared trust store in place of the empty one
// libcurl made for it, with the verification flags libcurl set on that one.
CURLcode UseSharedTrustStore(CURL*, void* sslContext, void*) {
    auto* context = static_cast<SSL_CTX*>(sslContext);
    const X509_STORE* own = SSL_CTX_get_cert_store(context);
    if (own == nullptr) return CURLE_SSL_CACERT_BADFILE;
    const unsigned long flags = X509_VERIFY_PARAM_get_flags(X509_STORE_get0_param(own));
    const trust_store::StorePtr shared = trust_store::Shared(settings::CaBundle(), flags);
    if (!shared) return CURLE_SSL_CACERT_BADFILE;
    SSL_CTX_set1_cert_store(context, shared.get());  // takes a reference of its own
    return CURLE_OK;
}

}  // namespace

namespace http_client_test_seam {
void OverrideLowSpeedTime(int32_t seconds) {
    g_lowSpeedTimeOverride.store(seconds);
}
}  // namespace http_client_test_seam

CHttpClient::CHttpClient() : easyHandle(curl_easy_init()) {}

CHttpClient::~CHttpClient() {
    if (headerList != nullptr) curl_slist_free_all(headerList);
    if (easyHandle != nullptr) curl_easy_cleanup(easyHandle);
}

void CHttpClient::SetHeaderLines(std::vector<std::string> lines) {
    headerLines = std::move(lines);
}

void CHttpClient::SetTimeouts(int32_t connectMs, int32_t totalMs) {
    connectTimeoutMs = connectMs;
    totalTimeoutMs = totalMs;
}

void CHttpClient::SetLowSpeed(int32_t bytesPerSecond, int32_t seconds) {
    lowSpeedLimit = bytesPerSecond;
    lowSpeedTime = seconds;
}

void CHttpClient::SetMaxBodyBytes(uint64_t bytes) {
    maxBodyBytes = bytes;
}

size_t CHttpClient::AppendToMemory(char* data, size_t size, size_t count, void* userData) {
    auto* sink = static_cast<MemorySink*>(userData);
    if (data == nullptr || sink == nullptr || sink->response == nullptr)
        return static_cast<size_t>(-1);
    const size_t bytes = size * count;
    if (bytes > sink->limit - sink->response->size()) {
        // A body without a length (or with a false one) that runs past the bound.
        sink->overflowed = true;
        return 0;
    }
    try {
        sink->response->append(data, bytes);
    } catch (...) {
        // Never through libcurl's frames; thrown again once the transfer has been let go.
        sink->client->callbackFailure = std::current_exception();
        return 0;
    }
    return bytes;
}

size_t CHttpClient::WriteIfOk(char* data, size_t size, size_t count, void* userData) {
    auto* gate = static_cast<SinkGate*>(userData);
    long status = 0;
    curl_easy_getinfo(gate->client->easyHandle, CURLINFO_RESPONSE_CODE, &status);
    // An error page is no part of the file: a receiver that holds bodies to a size would
    // otherwise take a 404 page for a body of the wrong size.
    if (status != 200) {
        gate->refusedStatus = true;
        return 0;
    }
    return gate->write(data, size, count, gate->context);
}

int CHttpClient::OnProgress(void* userData, int64_t dlTotal, int64_t dlNow, int64_t ulTotal,
                            int64_t ulNow) {
    const auto* chain = static_cast<const ProgressChain*>(userData);
    try {
        if (chain->progress != nullptr &&
            chain->progress(chain->context, dlTotal, dlNow, ulTotal, ulNow) != 0)
            return 1;
        // libcurl calls this about once a second even while the peer sends nothing, so a stop
        // is noticed in a stalled request as well.
        return RequestStopScope::StopRequested() ? 1 : 0;
    } catch (...) {
        // An exception must not unwind through libcurl; the transfer is aborted and the
        // exception thrown again once the request has been cleaned up.
        chain->client->callbackFailure = std::current_exception();
        return 1;
    }
}

void CHttpClient::SetProgress(void* context, TransferProgressFn progress) {
    progressChain = {this, nullptr, nullptr};
    if (context != nullptr && progress != nullptr) progressChain = {this, context, progress};
    if (progressChain.progress == nullptr && !RequestStopScope::Active()) {
        Set(CURLOPT_NOPROGRESS, 1L);
        return;
    }
    Set(CURLOPT_NOPROGRESS, 0L);
    Set(CURLOPT_XFERINFOFUNCTION, &CHttpClient::OnProgress);
    Set(CURLOPT_XFERINFODATA, &progressChain);
}

template <typename T>
bool CHttpClient::Set(int option, T value) {
    if (lastCode != 0) return false;
    lastCode = curl_easy_setopt(easyHandle, static_cast<CURLoption>(option), value);
    return lastCode == 0;
}

bool CHttpClient::Prepare(const std::string& url) {
    std::string target = url;
    for (char& c : target)
        if (c == '\\') c = '/';
    Set(CURLOPT_URL, target.c_str());  // libcurl copies the string
    std::memset(errorBuffer, 0, sizeof errorBuffer);
    Set(CURLOPT_ERRORBUFFER, errorBuffer);
    Set(CURLOPT_FOLLOWLOCATION, 1L);
    // libcurl 7.88 follows redirects without end; a loop must end like any other failure.
    Set(CURLOPT_MAXREDIRS, kMaxRedirects);
    Set(CURLOPT_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
    Set(CURLOPT_REDIR_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
    Set(CURLOPT_NOSIGNAL, 1L);
    Set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connectTimeoutMs));
    Set(CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(lowSpeedLimit));
    const int32_t seam = g_lowSpeedTimeOverride.load();
    Set(CURLOPT_LOW_SPEED_TIME, static_cast<long>(seam > 0 ? seam : lowSpeedTime));
    Set(CURLOPT_TIMEOUT_MS, static_cast<long>(totalTimeoutMs));
    if (!headerLines.empty() && lastCode == 0) {
        if (headerList != nullptr) curl_slist_free_all(headerList);
        headerList = nullptr;
        for (const auto& line : headerLines) {
            curl_slist* grown = curl_slist_append(headerList, line.c_str());
            if (grown == nullptr) {
                lastCode = CURLE_OUT_OF_MEMORY;
                break;
            }
            headerList = grown;
        }
        Set(CURLOPT_HTTPHEADER, headerList);
    }
    Set(CURLOPT_SSL_VERIFYPEER, 1L);
    Set(CURLOPT_SSL_VERIFYHOST, 2L);
    // The default bundle is not read per handle: each TLS context takes the shared store
    // (the system's roots plus the optional extra CA file) instead.
    Set(CURLOPT_CAINFO, static_cast<const char*>(nullptr));
    Set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    Set(CURLOPT_SSL_CTX_FUNCTION, &UseSharedTrustStore);
    return lastCode == 0;
}

bool CHttpClient::Perform() {
    if (lastCode != 0) return false;
    lastCode = curl_easy_perform(easyHandle);
    return lastCode == 0;
}

void CHttpClient::RethrowCallbackFailure() {
    if (!callbackFailure) return;
    std::exception_ptr failure = std::move(callbackFailure);
    callbackFailure = nullptr;
    std::rethrow_exception(failure);
}

bool CHttpClient::CheckStatus() {
    if (lastCode != 0) return false;
    long status = 0;
    lastCode = curl_easy_getinfo(easyHandle, CURLINFO_RESPONSE_CODE, &status);
    if (lastCode != 0) return false;
    if (status == 200) return true;
    if (errorBuffer[0] == '\0') {
        for (const auto& entry : kStatusTexts) {
            if (entry.status == status) {
                std::snprintf(errorBuffer, sizeof errorBuffer, "[%d:%s]", entry.status, entry.text);
                break;
            }
        }
    }
    return false;
}

bool CHttpClient::Reset() {
    if (easyHandle == nullptr) {
        lastCode = CURLE_FAILED_INIT;
        return false;
    }
    curl_easy_reset(easyHandle);
    lastCode = 0;
    return true;
}

std::string CHttpClient::RequestToMemory(const std::string& url, const std::string* postBody) {
    std::string response;
    if (!Reset()) return {};
    Prepare(url);
    if (postBody != nullptr) {
        Set(CURLOPT_POST, 1L);
        // Also for an empty body: with CURLOPT_POST alone libcurl would read the body from the
        // process's standard input and send whatever it finds there.
        Set(CURLOPT_POSTFIELDS, postBody->data());
        Set(CURLOPT_POSTFIELDSIZE, static_cast<long>(postBody->size()));
    }
    MemorySink sink{this, &response, maxBodyBytes, false};
    // A declared length past the bound fails before the body is read.
    Set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(std::min<uint64_t>(
                                       maxBodyBytes, static_cast<uint64_t>(INT64_MAX))));
    Set(CURLOPT_WRITEFUNCTION, &CHttpClient::AppendToMemory);
    Set(CURLOPT_WRITEDATA, &sink);
    SetProgress(nullptr, nullptr);
    Perform();
    if (sink.overflowed) lastCode = CURLE_FILESIZE_EXCEEDED;
    RethrowCallbackFailure();
    if (!CheckStatus()) return {};
    return response;
}

std::string CHttpClient::Get(const std::string& url) {
    return RequestToMemory(url, nullptr);
}

std::string CHttpClient::Post(const std::string& url, const std::string& body) {
    return RequestToMemory(url, &body);
}

bool CHttpClient::PerformDownload(const std::string& url, BodyWriteFn write, void* writeContext,
                                  void* progressContext, TransferProgressFn progress) {
    Prepare(url);
    Set(CURLOPT_WRITEFUNCTION, write);
    Set(CURLOPT_WRITEDATA, writeContext);
    SetProgress(progressContext, progress);
    return Perform();
}

bool CHttpClient::DownloadToFile(const std::string& url, const std::string& localPath,
                                 void* progressContext, TransferProgressFn progress) {
    if (!Reset()) return false;
    int openError = 0;
    std::FILE* file = platform::OpenFileForWriting(localPath, &openError);
    if (file == nullptr) {
        // Nothing was requested and nothing is deleted; lastCode stays 0 so this text is shown.
        // Built by appending: GCC 12 takes "[" + text for an overlapping copy (-Wrestrict).
        std::string text(1, '[');
        text += platform::OsErrorText(openError);
        text += ']';
        std::snprintf(errorBuffer, sizeof errorBuffer, "%s", text.c_str());
        return false;
    }
    PerformDownload(url, &WriteToFile, file, progressContext, progress);
    // Buffered data that cannot reach the disk at close is a failed write like any other:
    // a file that is short must never be reported complete.
    if (!platform::CloseWrittenFile(file) && lastCode == 0) lastCode = CURLE_WRITE_ERROR;
    const bool ok = CheckStatus() && !callbackFailure;
    if (!ok) platform::RemoveFileAt(localPath);
    RethrowCallbackFailure();
    return ok;
}

bool CHttpClient::DownloadToSink(const std::string& url, BodyWriteFn write, void* writeContext,
                                 void* progressContext, TransferProgressFn progress) {
    if (!Reset()) return false;
    if (write == nullptr) {
        lastCode = CURLE_BAD_FUNCTION_ARGUMENT;
        return false;
    }
    SinkGate gate{this, write, writeContext, false};
    PerformDownload(url, &WriteIfOk, &gate, progressContext, progress);
    if (gate.refusedStatus && lastCode == CURLE_WRITE_ERROR) {
        // The transfer ended for its status: that is what the error text tells.
        lastCode = 0;
        std::memset(errorBuffer, 0, sizeof errorBuffer);
    }
    const bool ok = CheckStatus() && !callbackFailure;
    RethrowCallbackFailure();
    return ok;
}

std::string CHttpClient::LastErrorText() const {
    if (lastCode == 0) return std::string(errorBuffer);
    std::string text(1, '[');
    text += std::to_string(lastCode);
    text += ':';
    text += curl_easy_strerror(static_cast<CURLcode>(lastCode));
    text += ']';
    return text;
}
