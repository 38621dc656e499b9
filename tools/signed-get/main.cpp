// kelvane-signed-get: fetches one content path through the network service the way the
// installer does (a signed URL stamped with the server time, the content header lines), on
// the service's task pool. Prints the body, or with --output writes it into a file.
#include <cstdio>
#include <cstring>
#include <future>
#include <iostream>
#include <string>

#include "network/network_service.h"
#include "network/signed_url.h"
#include "support/settings.h"

namespace {

const char kUsage[] =
    "usage: kelvane-signed-get [--output FILE] <content path>\n"
    "  e.g. kelvane-signed-get /version/24197.txt\n"
    "Settings from KELVANE_CONTENT_URL, KELVANE_TIME_URL, KELVANE_SIGNING_KEY, KELVANE_REFERER\n"
    "and KELVANE_CA_BUNDLE. Exits 0 when the request succeeded.\n";

struct Result {
    bool ok = false;
    std::string body;
    std::string error;
    std::string url;
};

}  // namespace

int main(int argc, char** argv) {
    std::string output;
    std::string path;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--output") == 0 && i + 1 < argc) {
            output = argv[++i];
        } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::cout << kUsage;
            return 0;
        } else if (path.empty() && argv[i][0] == '/') {
            path = argv[i];
        } else {
            std::cerr << kUsage;
            return 2;
        }
    }
    if (path.empty()) {
        std::cerr << kUsage;
        return 2;
    }

    CTarnicNetworkService* service = CTNSingleton<CTarnicNetworkService>::Instance();
    std::promise<Result> promise;
    std::future<Result> future = promise.get_future();
    const bool queued = service->RunTask([&promise, &path, &output] {
        Result r;
        auto* net = CTNSingleton<CTarnicNetworkService>::Instance();
        r.url = SignContentUrl(settings::ContentUrl(), path);
        if (output.empty()) {
            r.body = net->FetchText(r.url, MakeContentHeaderLines(), r.error);
            r.ok = !r.body.empty();
        } else {
            r.ok = net->DownloadFile(r.url, output, MakeContentHeaderLines(), r.error, nullptr,
                                     nullptr);
        }
        promise.set_value(std::move(r));
    });
    if (!queued) {
        std::cerr << "kelvane-signed-get: the network service has no task pool\n";
        return 1;
    }
    const Result result = future.get();
    service->Shutdown();
    CTNSingleton<CTarnicNetworkService>::Instance(true);

    // The URL carries only the digest, never the key, so it may be shown.
    std::cerr << "GET " << result.url << (result.ok ? " ok" : " failed ") << result.error << "\n";
    if (!result.ok) return 1;
    if (output.empty()) std::fwrite(result.body.data(), 1, result.body.size(), stdout);
    return 0;
}
