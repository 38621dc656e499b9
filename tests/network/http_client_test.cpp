// CHttpClient against the real local content server, over HTTP and over HTTPS under a
// throwaway CA.
#include "network/http_client.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509_vfy.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include "network/http_client_test_seam.h"
#include "network/network_service.h"
#include "network/trust_store.h"
#include "tests/network/http_client_faults.h"
#include "tests/support_server/test_server.h"

namespace fs = std::filesystem;
using kelvane_test::ContentServer;
using kelvane_test::ServerOptions;
using kelvane_test::TempDir;

namespace {

const std::string kBig(300000, 'q');

// Whether the store holds the (first) certificate of the PEM file at path.
bool HoldsCertificateOf(X509_STORE* store, const std::string& path) {
    if (store == nullptr) return false;
    BIO* file = BIO_new_file(path.c_str(), "r");
    if (file == nullptr) return false;
    X509* wanted = PEM_read_bio_X509(file, nullptr, nullptr, nullptr);
    BIO_free(file);
    if (wanted == nullptr) return false;
    bool found = false;
    STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(store);
    for (int i = 0; !found && i < sk_X509_OBJECT_num(objects); ++i) {
        X509* held = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objects, i));
        found = held != nullptr && X509_cmp(held, wanted) == 0;
    }
    X509_free(wanted);
    return found;
}

// Parameter: true for HTTPS.
class HttpClientTest : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        CTNSingleton<CTarnicNetworkService>::Instance();
        ServerOptions options;
        options.https = GetParam();
        options.faults = {"/status/200-empty;status=200",
                          "/status/204;status=204",
                          "/status/206;status=206;body=part",
                          "/status/404;status=404",
                          "/status/429;status=429;body=slow down",
                          "/status/503;status=503",
                          "/redirect/ftp;redirect=ftp://127.0.0.1:1/file",
                          "/redirect/file;redirect=file:///etc/hostname",
                          "/7/1.0/drop.bin;drop-after=5000",
                          "/7/1.0/silent.bin;stall-after=0;stall-ms=30000"};
        server = std::make_unique<ContentServer>(options);
        server->Publish("7", "1.0",
                        {{"a.txt", "hello"},
                         {"big.bin", kBig},
                         {"drop.bin", kBig},
                         {"small.bin", std::string(2000, 's')},
                         {"sub/b.txt", "deep"}});
        server->ExportSettings();
    }
    void TearDown() override {
        http_client_test_seam::OverrideLowSpeedTime(0);
        kelvane_test::UnsetEnvironment("KELVANE_CA_BUNDLE");
    }
    std::string Url(const std::string& path) const { return server->SignedUrl(path); }
    std::string Plain(const std::string& path) const { return server->BaseUrl() + path; }

    std::unique_ptr<ContentServer> server;
};

}  // namespace

TEST_P(HttpClientTest, GetReturnsBodyOnlyForStatus200) {
    struct Case {
        std::string url;
        std::string body;
        std::string error;
    } cases[] = {
        {Url("/7/1.0/a.txt"), "hello", ""},
        {Url("/7/1.0/missing.txt"), "", "[404:Not Found]"},
        {Plain("/status/404"), "", "[404:Not Found]"},
        // Not in the status table: a failure without a text.
        {Plain("/status/429"), "", ""},
        {Plain("/status/204"), "", "[204:No Content]"},
        {Plain("/status/206"), "", "[206:Partial Content]"},
        {Plain("/status/503"), "", "[503:Service Unavailable]"},
        // A success with nothing in it looks to the caller like a failure without a text.
        {Plain("/status/200-empty"), "", ""},
        {Plain("/no-signature"), "", "[403:Forbidden]"},
    };
    for (const auto& c : cases) {
        CHttpClient client;
        EXPECT_EQ(client.Get(c.url), c.body) << c.url;
        EXPECT_EQ(client.LastErrorText(), c.error) << c.url;
    }
}

TEST_P(HttpClientTest, RedirectsStayOnHttpAndHttps) {
    // The redirect target is a second, plain HTTP server: a switch from HTTPS to HTTP is followed.
    ContentServer target;
    target.WriteContentFile("t.txt", "moved here");
    ServerOptions options;
    options.https = GetParam();
    options.faults = {"/redirect/http;redirect=" + target.SignedUrl("/t.txt")};
    ContentServer redirecting(options);

    CHttpClient client;
    EXPECT_EQ(client.Get(redirecting.BaseUrl() + "/redirect/http"), "moved here");
    EXPECT_EQ(client.LastErrorText(), "");
    ASSERT_EQ(target.WaitForLog(1).size(), 1u);
    EXPECT_EQ(target.Log()[0].status, 200);

    for (const char* path : {"/redirect/ftp", "/redirect/file"}) {
        EXPECT_EQ(client.Get(Plain(path)), "");
        EXPECT_EQ(client.LastErrorText(), "[1:Unsupported protocol]") << path;
    }
    // The first URL is held to the same two schemes.
    EXPECT_EQ(client.Get("file:///etc/hostname"), "");
    EXPECT_EQ(client.LastErrorText(), "[1:Unsupported protocol]");
}

TEST_P(HttpClientTest, BackslashesAreSentAsSlashes) {
    std::string url = Url("/7/1.0/sub/b.txt");
    const std::string signedPart = url.substr(server->BaseUrl().size());
    std::string written = server->BaseUrl();
    for (char c : signedPart) written += c == '/' ? '\\' : c;
    CHttpClient client;
    EXPECT_EQ(client.Get(written), "deep");
    const auto log = server->WaitForLog(1);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].path, signedPart);
}

TEST_P(HttpClientTest, DownloadStreamsIntoTheFile) {
    TempDir dir;
    const std::string local = dir / "big.bin";
    std::ofstream(local) << "old contents that are longer than nothing";
    CHttpClient client;
    ASSERT_TRUE(client.DownloadToFile(Url("/7/1.0/big.bin"), local, nullptr, nullptr));
    EXPECT_EQ(client.LastErrorText(), "");
    EXPECT_EQ(kelvane_test::ReadWholeFile(local), kBig);
}

TEST_P(HttpClientTest, FailedDownloadsLeaveNoFile) {
    TempDir dir;
    struct Progress {
        int64_t seen = 0;
        static int Abort(void* context, int64_t, int64_t dlNow, int64_t, int64_t) {
            auto* self = static_cast<Progress*>(context);
            self->seen = dlNow;
            return dlNow > 0 ? 1 : 0;
        }
    };
    {
        CHttpClient client;
        EXPECT_FALSE(client.DownloadToFile(Url("/7/1.0/drop.bin"), dir / "drop", nullptr, nullptr));
        EXPECT_EQ(client.LastErrorText(), "[18:Transferred a partial file]");
        EXPECT_FALSE(fs::exists(dir / "drop"));
    }
    {
        Progress progress;
        CHttpClient client;
        EXPECT_FALSE(client.DownloadToFile(Url("/7/1.0/big.bin"), dir / "abort", &progress,
                                           &Progress::Abort));
        EXPECT_GT(progress.seen, 0);
        EXPECT_EQ(client.LastErrorText(), "[42:Operation was aborted by an application callback]");
        EXPECT_FALSE(fs::exists(dir / "abort"));
    }
    {
        // A status failure removes the file the open created.
        CHttpClient client;
        EXPECT_FALSE(client.DownloadToFile(Url("/7/1.0/none"), dir / "none", nullptr, nullptr));
        EXPECT_EQ(client.LastErrorText(), "[404:Not Found]");
        EXPECT_FALSE(fs::exists(dir / "none"));
    }
}

TEST_P(HttpClientTest, DiskThatRefusesTheBytesFailsTheDownload) {
#ifdef _WIN32
    GTEST_SKIP() << "Wine grants the byte-range lock that stands for the full disk but does not "
                    "enforce it, so the download writes through it, and Wine offers no disk that "
                    "fills up";
#endif
    // The disk refuses bytes past a limit, like a full disk would. The big body fails inside a
    // write; the small one fits the stream buffer and fails only when the buffer is flushed as
    // the file is closed.
    struct Case {
        const char* path;
        uint64_t limit;
    } cases[] = {{"/7/1.0/big.bin", 100000}, {"/7/1.0/small.bin", 1000}};
    TempDir dir;
    for (const auto& c : cases) {
        const std::string local = dir / "limited.bin";
        CHttpClient client;
        bool ok = true;
        {
            kelvane_test::RefusingDisk disk(local, c.limit);
            ok = client.DownloadToFile(Url(c.path), local, nullptr, nullptr);
        }
        EXPECT_FALSE(ok) << c.path;
        EXPECT_EQ(client.LastErrorText(), "[23:Failed writing received data to disk/application]")
            << c.path;
        EXPECT_FALSE(fs::exists(local)) << c.path;
    }
}

TEST_P(HttpClientTest, DownloadIntoMissingFolderFailsBeforeAnyRequest) {
    TempDir dir;
    CHttpClient client;
    EXPECT_FALSE(
        client.DownloadToFile(Url("/7/1.0/a.txt"), dir / "no/such/folder/a.txt", nullptr, nullptr));
    EXPECT_EQ(client.LastErrorText(), kelvane_test::MissingFolderErrorText());
    // Only the request made afterwards reaches the server.
    EXPECT_EQ(client.Get(server->TimeUrl()).empty(), false);
    const auto log = server->WaitForLog(1);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].path, "/api/time");
}

TEST_P(HttpClientTest, StalledTransferEndsAfterTheLowSpeedWindow) {
    // The server sends its headers, then never a body byte.
    http_client_test_seam::OverrideLowSpeedTime(2);
    TempDir dir;
    CHttpClient client;
    EXPECT_FALSE(client.DownloadToFile(Url("/7/1.0/silent.bin"), dir / "stall", nullptr, nullptr));
    EXPECT_EQ(client.LastErrorText(), "[28:Timeout was reached]");
    EXPECT_FALSE(fs::exists(dir / "stall"));
    CHttpClient reader;
    EXPECT_EQ(reader.Get(Url("/7/1.0/silent.bin")), "");
    EXPECT_EQ(reader.LastErrorText(), "[28:Timeout was reached]");
}

TEST_P(HttpClientTest, HeaderLinesAreSentVerbatimAndInOrder) {
    CHttpClient client;
    client.SetHeaderLines(
        {"referer:www.example.test", "user-agent:tarnic.exe/6.0 tarnicproxy.exe/1.0"});
    EXPECT_EQ(client.Get(Url("/7/1.0/a.txt")), "hello");
    const auto log = server->WaitForLog(1);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].referer, "www.example.test");
    EXPECT_EQ(log[0].userAgent, "tarnic.exe/6.0 tarnicproxy.exe/1.0");
}

TEST_P(HttpClientTest, PostSendsExactlyTheBody) {
    struct Case {
        std::string body;
    } cases[] = {{"{\"event\":\"x\",\"n\":1}"}, {std::string("a\0b", 3)}, {""}};
    for (const auto& c : cases) {
        CHttpClient client;
        client.SetHeaderLines({"Content-Type:application/json;charset=UTF-8"});
        EXPECT_EQ(client.Post(Plain("/api/echo"), c.body), c.body);
        EXPECT_EQ(client.LastErrorText(), "");
    }
    const auto log = server->WaitForLog(3);
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].method, "POST");
    EXPECT_EQ(log[0].contentType, "application/json;charset=UTF-8");
    EXPECT_EQ(log[2].requestBytes, 0u);
    CHttpClient client;
    EXPECT_EQ(client.Post(Plain("/status/503"), "x"), "");
    EXPECT_EQ(client.LastErrorText(), "[503:Service Unavailable]");
}

TEST_P(HttpClientTest, EmptyPostDoesNotSendStandardInput) {
    // Whatever waits on the process's standard input must not leave as a request body.
    CHttpClient client;
    std::string answer;
    {
        kelvane_test::StandardInputFeed input("not for the server");
        answer = client.Post(Plain("/api/echo"), "");
    }
    EXPECT_EQ(answer, "");
    EXPECT_EQ(client.LastErrorText(), "");
    const auto log = server->WaitForLog(1);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].status, 200);
    EXPECT_EQ(log[0].requestBytes, 0u);
}

INSTANTIATE_TEST_SUITE_P(Schemes, HttpClientTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Https" : "Http"; });

// Trust: the shared store must verify exactly what a per-handle store would.
class HttpsTrustTest : public ::testing::Test {
  protected:
    void SetUp() override { CTNSingleton<CTarnicNetworkService>::Instance(); }
    void TearDown() override { kelvane_test::UnsetEnvironment("KELVANE_CA_BUNDLE"); }
};

TEST_F(HttpsTrustTest, OnlyTheTrustedCaIsAccepted) {
    ServerOptions options;
    options.https = true;
    ContentServer server(options);
    server.WriteContentFile("f.txt", "secret");
    const std::string url = server.SignedUrl("/f.txt");
    const auto& certs = kelvane_test::TestCertificates::Get();
    struct Case {
        const char* name;
        std::optional<std::string> caBundle;
        std::string body;
        std::string error;
    } cases[] = {
        {"system store only", std::nullopt, "",
         "[60:SSL peer certificate or SSH remote key was not OK]"},
        {"another CA", certs.otherCaFile, "",
         "[60:SSL peer certificate or SSH remote key was not OK]"},
        {"missing CA file", "/nonexistent/ca.pem", "",
         "[60:SSL peer certificate or SSH remote key was not OK]"},
        {"the server's CA", certs.caFile, "secret", ""},
        // The store is cached per CA file: switching back must not keep trusting the old one.
        {"system store again", std::nullopt, "",
         "[60:SSL peer certificate or SSH remote key was not OK]"},
        {"the server's CA again", certs.caFile, "secret", ""},
    };
    for (const auto& c : cases) {
        if (c.caBundle) {
            kelvane_test::SetEnvironment("KELVANE_CA_BUNDLE", *c.caBundle);
        } else {
            kelvane_test::UnsetEnvironment("KELVANE_CA_BUNDLE");
        }
        CHttpClient client;
        EXPECT_EQ(client.Get(url), c.body) << c.name;
        EXPECT_EQ(client.LastErrorText(), c.error) << c.name;
    }
}

TEST_F(HttpsTrustTest, ACaFileRewrittenInPlaceIsReadAgain) {
    ServerOptions options;
    options.https = true;
    ContentServer server(options);
    server.WriteContentFile("f.txt", "secret");
    const std::string url = server.SignedUrl("/f.txt");
    const auto& certs = kelvane_test::TestCertificates::Get();
    TempDir dir;
    const std::string bundle = dir / "bundle.pem";
    kelvane_test::SetEnvironment("KELVANE_CA_BUNDLE", bundle);
    struct Case {
        const char* name;
        std::string caFile;  // copied over the bundle; empty: the bundle is removed
        std::string body;
    } cases[] = {
        {"another CA", certs.otherCaFile, ""},
        {"the server's CA written over it", certs.caFile, "secret"},
        {"another CA again", certs.otherCaFile, ""},
        {"removed", "", ""},
        {"back in place", certs.caFile, "secret"},
    };
    for (const auto& c : cases) {
        fs::remove(bundle);
        if (!c.caFile.empty()) fs::copy_file(c.caFile, bundle);
        CHttpClient client;
        EXPECT_EQ(client.Get(url), c.body) << c.name;
    }
}

TEST_F(HttpsTrustTest, HandshakesShareOneStoreUntilItsSourcesChange) {
    const auto& certs = kelvane_test::TestCertificates::Get();
    TempDir dir;
    const std::string bundle = dir / "bundle.pem";
    fs::copy_file(certs.caFile, bundle);
    const unsigned long flags = X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN;
    const trust_store::StorePtr first = trust_store::Shared(bundle, flags);
    ASSERT_TRUE(first);
    EXPECT_EQ(trust_store::Shared(bundle, flags).get(), first.get()) << "rebuilt unchanged";
    // It verifies with the flags libcurl gave the handshake's own store (partial chains too).
    EXPECT_EQ(X509_VERIFY_PARAM_get_flags(X509_STORE_get0_param(first.get())) & flags, flags);
    // The extra file's certificate is in it, beside the system's roots. (Counts would race:
    // under Wine other tests add roots to the prefix's shared store meanwhile.)
    EXPECT_TRUE(HoldsCertificateOf(first.get(), certs.caFile));
    struct Case {
        const char* name;
        std::function<void()> change;
        std::string file;
        unsigned long flags;
    } changes[] = {
        {"other flags", [] {}, bundle, X509_V_FLAG_TRUSTED_FIRST},
        {"no extra file", [] {}, "", flags},
        {"the file rewritten",
         [&] {
             // Written anew, as an editor or a package update writes it: a copy would keep the
             // source's times under Windows (CopyFileW), and with a reused file number and an
             // equal size it would be the same file by every stamp.
             fs::remove(bundle);
             std::ifstream from(certs.otherCaFile, std::ios::binary);
             std::ofstream(bundle, std::ios::binary) << from.rdbuf();
         },
         bundle, flags},
    };
    trust_store::StorePtr previous = trust_store::Shared(bundle, flags);
    for (const auto& c : changes) {
        c.change();
        const trust_store::StorePtr next = trust_store::Shared(c.file, c.flags);
        ASSERT_TRUE(next) << c.name;
        EXPECT_NE(next.get(), previous.get()) << c.name;
        EXPECT_EQ(trust_store::Shared(c.file, c.flags).get(), next.get()) << c.name << ": not kept";
        previous = trust_store::Shared(bundle, flags);
    }
    // A handshake that still holds an old store keeps a working one.
    EXPECT_TRUE(HoldsCertificateOf(first.get(), certs.caFile));
    EXPECT_TRUE(HoldsCertificateOf(previous.get(), certs.otherCaFile));
}

TEST_F(HttpsTrustTest, HostNameIsStillChecked) {
    // The certificate names 127.0.0.1 and localhost only; a server on 127.0.0.2 must fail.
    ServerOptions options;
    options.https = true;
    options.extraArgs = {"--host", "127.0.0.2"};
    ContentServer server(options);
    server.WriteContentFile("f.txt", "x");
    kelvane_test::SetEnvironment("KELVANE_CA_BUNDLE", server.CaFile());
    CHttpClient client;
    EXPECT_EQ(client.Get(server.SignedUrl("/f.txt")), "");
    EXPECT_EQ(client.LastErrorText(), "[60:SSL peer certificate or SSH remote key was not OK]");
}

TEST_F(HttpsTrustTest, ParallelRequestsShareTheParsedCertificates) {
    ServerOptions options;
    options.https = true;
    ContentServer server(options);
    server.WriteContentFile("f.txt", "same for all");
    kelvane_test::SetEnvironment("KELVANE_CA_BUNDLE", server.CaFile());
    const std::string url = server.SignedUrl("/f.txt");
    std::atomic<int> succeeded{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    // All first handshakes at once: the certificates are fresh from parsing then, and every
    // thread verifies against the same objects.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            while (!go) std::this_thread::yield();
            for (int i = 0; i < 5; ++i) {
                CHttpClient client;
                if (client.Get(url) == "same for all") ++succeeded;
            }
        });
    go = true;
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(succeeded.load(), 40);
}

TEST(HttpClientTimeouts, ConnectionNeverAcceptedEndsAfterTheConnectTimeout) {
    CTNSingleton<CTarnicNetworkService>::Instance();
    // A listener whose accept queue is full: every further connection attempt goes
    // unanswered, so only the client's connect timeout can end the request.
    kelvane_test::UnacceptedListener listener;
    const std::string url = listener.Url("/f");

    struct Outcome {
        std::string body = "unset";
        std::string error;
        std::chrono::steady_clock::duration took{};
    };
    std::packaged_task<Outcome()> request([url] {
        Outcome outcome;
        const auto started = std::chrono::steady_clock::now();
        CHttpClient client;
        outcome.body = client.Get(url);
        outcome.error = client.LastErrorText();
        outcome.took = std::chrono::steady_clock::now() - started;
        return outcome;
    });
    std::future<Outcome> done = request.get_future();
    std::thread requester(std::move(request));
    const bool ended = done.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    // Closing the listener refuses the next attempt, so a client without a connect timeout
    // still returns and the test ends.
    listener.Close();
    requester.join();
    ASSERT_TRUE(ended) << "the connection phase was not limited";
    const Outcome outcome = done.get();
    EXPECT_EQ(outcome.body, "");
    EXPECT_EQ(outcome.error, "[28:Timeout was reached]");
    EXPECT_GE(outcome.took, std::chrono::milliseconds(2500));
    EXPECT_LT(outcome.took, std::chrono::seconds(10));
}

TEST(HttpClientSetup, NameLookupsDoNotBlockOtherThreads) {
    // Several download tasks resolve names at once; libcurl must resolve on its own threads
    // (or asynchronously) rather than through signals and the process-wide alarm.
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    EXPECT_NE(info->features & CURL_VERSION_ASYNCHDNS, 0);
    EXPECT_NE(info->features & CURL_VERSION_THREADSAFE, 0);
}
