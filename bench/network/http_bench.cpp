// GETs from the local content server through CTarnicNetworkService, side by side in one run
// with the curl command and with a bare libcurl handle that loads the trust store itself.
//
//   bench_network_http [--small-runs N] [--large-runs N] [--large-mib N]
#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "network/network_service.h"
#include "network/trust_store.h"
#include "tests/support_server/test_server.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Mean seconds per run; aborts the benchmark when a run fails.
double TimeRuns(int runs, const std::function<bool()>& run, const char* what) {
    if (!run()) {  // warm-up, and a check that the way works at all
        std::cerr << "bench: " << what << " failed\n";
        std::exit(1);
    }
    const auto start = Clock::now();
    for (int i = 0; i < runs; ++i) {
        if (!run()) {
            std::cerr << "bench: " << what << " failed\n";
            std::exit(1);
        }
    }
    // The warm-up call ran before the clock started, so it is not in the mean: `run` is called
    // `runs + 1` times in all.
    return Seconds(Clock::now() - start) / runs;
}

// Set once in main before the first request. It is a global because the context callback is
// registered without a user pointer.
std::string g_extraCa;

// The unshared way: libcurl reads the system bundle into every new TLS context, and the test
// CA is added on top, as a per-handle store would have to.
CURLcode AddTestCa(CURL*, void* sslContext, void*) {
    // The context keeps ownership of this store, so it must not be freed here.
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
    X509_STORE_load_file(store, g_extraCa.c_str());
    return CURLE_OK;
}

// libcurl takes any count other than the one it passed as a write error, so the full count is
// returned. The body goes nowhere, so this way has no file write in its time, unlike DownloadFile
// and the curl command.
size_t Discard(char*, size_t size, size_t count, void*) {
    return size * count;
}

// A fresh easy handle for each call means no connection is kept from the call before, so
// connecting, and for HTTPS the handshake and store loading, are paid every time. `status` stays 0
// when no response came, which counts as failure.
bool BareLibcurlGet(const std::string& url, bool https) {
    CURL* h = curl_easy_init();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Discard);
    if (https) curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, &AddTestCa);
    const CURLcode rc = curl_easy_perform(h);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(h);
    return rc == CURLE_OK && status == 200;
}

// `seconds` is the mean of one request and `bytes` the body size of one request, so their quotient
// is the throughput.
struct Row {
    std::string name;
    double seconds;
    uint64_t bytes;
};

// Needs at least one row, since the first is the base of the ratios. A row of 100 MiB in 0.5 s
// prints 500.000 ms and 200.0 MiB/s, and x2.00 if the first row took 0.25 s.
void Print(const std::vector<Row>& rows) {
    const double base = rows.front().seconds;
    for (const auto& r : rows) {
        std::printf("  %-44s %10.3f ms  %9.1f MiB/s  x%.2f of first\n", r.name.c_str(),
                    r.seconds * 1000.0, r.bytes / r.seconds / (1024.0 * 1024.0), r.seconds / base);
    }
}

}  // namespace

int main(int argc, char** argv) {
    int smallRuns = 200;
    int largeRuns = 3;
    int largeMib = 100;
    // Options are read as name and value pairs. An unknown name is skipped together with its
    // value, and a last name without a value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--small-runs")) smallRuns = std::atoi(argv[i + 1]);
        if (!std::strcmp(argv[i], "--large-runs")) largeRuns = std::atoi(argv[i + 1]);
        if (!std::strcmp(argv[i], "--large-mib")) largeMib = std::atoi(argv[i + 1]);
    }
    auto* service = CTNSingleton<CTarnicNetworkService>::Instance();
    const std::string work = kelvane_test::MakeTempDir("kelvane-bench");
    const auto& certs = kelvane_test::TestCertificates::Get();
    g_extraCa = certs.caFile;
    // curl's --cacert replaces the system bundle, so give it the system bundle plus the test CA:
    // the same number of certificates to parse as the installer's store.
    const std::string combinedCa = work + "/combined-ca.pem";
    {
        std::ifstream system("/etc/ssl/certs/ca-certificates.crt", std::ios::binary);
        std::ifstream test(certs.caFile, std::ios::binary);
        std::ofstream out(combinedCa, std::ios::binary);
        // The newline keeps the last END line of the first bundle apart from the first BEGIN line
        // of the second, should the first not end with one. The enclosing block closes the
        // streams, so the file is complete before curl reads it.
        out << system.rdbuf() << "\n" << test.rdbuf();
    }

    const std::string small(1024, 's');
    const std::string large(static_cast<size_t>(largeMib) << 20, 'L');
    const std::string sink = work + "/out.bin";

    std::printf("GET from kelvane-content-server on 127.0.0.1, one new connection per request\n");
    // Plain HTTP goes first, then HTTPS, each against a server of its own, so the signed URLs have
    // to be made again in each pass.
    for (bool https : {false, true}) {
        kelvane_test::ServerOptions options;
        options.https = https;
        kelvane_test::ContentServer server(options);
        server.WriteContentFile("small.bin", small);
        server.WriteContentFile("large.bin", large);
        if (https) {
            // Set before the first HTTPS request of the service. As the HTTPS pass is the last,
            // the variable is still set when the trust store is timed below.
            setenv("KELVANE_CA_BUNDLE", certs.caFile.c_str(), 1);
        } else {
            unsetenv("KELVANE_CA_BUNDLE");
        }
        const std::string smallUrl = server.SignedUrl("/small.bin");
        const std::string largeUrl = server.SignedUrl("/large.bin");
        // `-f` makes curl exit with an error on an HTTP status of 400 or above, so that curlGet
        // sees it as a failure. `-sS` drops the progress meter but keeps error messages.
        std::vector<std::string> curlBase = {"curl", "-sS", "-f", "-o", sink};
        if (https) curlBase.insert(curlBase.end(), {"--cacert", combinedCa});
        const auto curlGet = [&](const std::string& url) {
            // Works on a copy, or the URLs of earlier calls would pile up in the shared arguments
            // and be fetched again.
            auto args = curlBase;
            args.push_back(url);
            return kelvane_test::RunProgram(args) == 0;
        };
        std::string error;
        const char* scheme = https ? "HTTPS" : "HTTP";

        std::printf("\n%s, 1 KiB, mean of %d requests:\n", scheme, smallRuns);
        std::vector<Row> rows;
        // The length is compared with the body that was served, so an empty or cut-off text ends
        // the benchmark instead of counting as a fast request.
        rows.push_back(
            {"CTarnicNetworkService::FetchText",
             TimeRuns(
                 smallRuns,
                 [&] { return service->FetchText(smallUrl, {}, error).size() == small.size(); },
                 "FetchText"),
             small.size()});
        rows.push_back(
            {"CTarnicNetworkService::DownloadFile",
             TimeRuns(
                 smallRuns,
                 [&] { return service->DownloadFile(smallUrl, sink, {}, error, nullptr, nullptr); },
                 "DownloadFile"),
             small.size()});
        rows.push_back(
            {https ? "bare libcurl, store loaded per handle" : "bare libcurl handle",
             TimeRuns(
                 smallRuns, [&] { return BareLibcurlGet(smallUrl, https); }, "bare libcurl"),
             small.size()});
        // Starting a process per request is slow, so this row makes fewer runs: 200 becomes 51.
        // The added one keeps the count above zero when fewer than four are asked for.
        rows.push_back({"curl command (process per request)",
                        TimeRuns(
                            smallRuns / 4 + 1, [&] { return curlGet(smallUrl); }, "curl"),
                        small.size()});
        Print(rows);

        std::printf("\n%s, %d MiB, mean of %d downloads:\n", scheme, largeMib, largeRuns);
        // Emptied so that DownloadFile becomes the first row, and with it the base of the ratios
        // for the large file.
        rows.clear();
        rows.push_back(
            {"CTarnicNetworkService::DownloadFile",
             TimeRuns(
                 largeRuns,
                 [&] { return service->DownloadFile(largeUrl, sink, {}, error, nullptr, nullptr); },
                 "DownloadFile"),
             large.size()});
        rows.push_back({"curl command",
                        TimeRuns(
                            largeRuns, [&] { return curlGet(largeUrl); }, "curl"),
                        large.size()});
        Print(rows);
    }

    const int loads = 20;
    const auto start = Clock::now();
    int certificates = 0;
    // The store is a temporary that lives to the end of the statement, so counting its
    // certificates and releasing it are part of the measured time. The count kept is that of the
    // last build.
    for (int i = 0; i < loads; ++i)
        certificates = trust_store::CertificateCount(trust_store::BuildUncached("", 0).get());
    const double parseMs = Seconds(Clock::now() - start) * 1000.0 / loads;
    const int takes = 2000;
    const auto takeStart = Clock::now();
    for (int i = 0; i < takes; ++i) trust_store::Shared("", 0);
    // Seconds to microseconds per call: 0.01 s for 2000 takes is 5 us.
    const double takeUs = Seconds(Clock::now() - takeStart) * 1e6 / takes;
    std::printf(
        "\nBuilding the trust store from the system's roots (%d certificates): %.2f ms (mean of "
        "%d).\nTaking the shared store for one handshake (the bundle's change check included): "
        "%.2f us (mean of %d).\n",
        certificates, parseMs, loads, takeUs, takes);

    // Shutdown goes through the pointer taken at the start, so it comes before the
    // `Instance(true)` call; `service` is not used after that. The work folder goes last, as it
    // holds the download target and the combined bundle.
    service->Shutdown();
    CTNSingleton<CTarnicNetworkService>::Instance(true);
    fs::remove_all(work);
    return 0;
}
