#include "core/platform/http/curl_http_client.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

#include "support/http/loopback_server.hpp"
#include "support/temp_dir.hpp"

namespace orvane::platform {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackServer;
using K = HttpError::Kind;

class CurlHttpClientTest : public ::testing::Test {
protected:
    // Must stay declared before client: members are built in this order, and the client's options
    // take the server's certificate file.
    LoopbackServer server{LoopbackServer::Scheme::https};
    CurlHttpClient client{CurlHttpClient::Options{server.caFile()}};

    // The limits keep a hanging test short. Tests lower one of them to provoke a particular
    // timeout, and the body tests rely on the cap of 1 MiB.
    HttpRequest request(const std::string& path) const {
        HttpRequest r;
        r.url = server.url(path);
        r.connectTimeout = 5s;
        r.idleTimeout = 5s;
        r.totalTimeout = 20s;
        r.maxBodyBytes = 1024 * 1024;
        return r;
    }

    // The error kind of a request that must fail.
    K failureOf(const HttpRequest& r) {
        auto result = client.get(r);
        EXPECT_FALSE(result) << r.url << " unexpectedly answered " << (result ? result->head.status : 0);
        // After an unexpected answer there is no error to read. The check above has already failed
        // the test, so the value returned here only lets the caller go on.
        return result ? K::networkError : result.error().kind;
    }
};

TEST_F(CurlHttpClientTest, GetsBodyStatusAndHeadersAndSendsTheGivenHeaders) {
    server.serve("/catalog.json", R"({"tools":[]})", 200, "application/json", {{"X-Served-By", "fixture"}});
    auto r = request("/catalog.json");
    r.headers = {{"User-Agent", "OrvaneTools/0.1"}, {"Accept", "application/vnd.github+json"}};
    const auto response = client.get(r);
    ASSERT_TRUE(response) << response.error().description();
    EXPECT_EQ(response->head.status, 200);
    EXPECT_EQ(response->body, R"({"tools":[]})");
    // The server sent X-Served-By, so the lookup has to ignore case, as HTTP header names do.
    EXPECT_EQ(response->head.header("x-served-by"), "fixture");
    EXPECT_EQ(response->head.effectiveURL, r.url);

    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].header("User-Agent"), "OrvaneTools/0.1");
    EXPECT_EQ(seen[0].header("Accept"), "application/vnd.github+json");
}

TEST_F(CurlHttpClientTest, AHeaderThatWouldSplitTheRequestIsRefusedInChinese) {
    server.serve("/catalog.json", "{}");
    for (const HttpHeader& header : std::vector<HttpHeader>{{"X-A", "1\r\nX-B: 2"}, {"X-A: 1", "2"}, {"", "v"}}) {
        auto r = request("/catalog.json");
        r.headers = {header};
        const auto response = client.get(r);
        ASSERT_FALSE(response) << header.name;
        EXPECT_EQ(response.error().description(), "网络错误：" + r.url + "（请求头无效）");
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(CurlHttpClientTest, ErrorStatusesAreAnswersNotFailures) {
    for (int status : {204, 304, 403, 404, 500, 503}) {
        const std::string path = "/status/" + std::to_string(status);
        // HTTP allows no body with 204 and 304, so these two are served empty.
        server.serve(path, status == 204 || status == 304 ? "" : "nope", status, "text/plain");
        const auto response = client.get(request(path));
        ASSERT_TRUE(response) << status << ": " << response.error().description();
        EXPECT_EQ(response->head.status, status);
        // Of the statuses listed, only 204 is a success; 304 is handed back as it is and does not
        // count as one.
        EXPECT_EQ(response->head.isSuccess(), status < 300);
    }
}

TEST_F(CurlHttpClientTest, BodiesWithoutLengthOrChunkedOrCompressedArriveWhole) {
    // At 300000 bytes the body stays below the 1 MiB cap of request(), so the cap cannot
    // interfere.
    const std::string body(300000, 'q');
    server.serveWithoutLength("/no-length", body);
    server.serveChunked("/chunked", body);
    server.serveGzip("/gzip", body);
    for (const char* path : {"/no-length", "/chunked", "/gzip"}) {
        const auto response = client.get(request(path));
        ASSERT_TRUE(response) << path << ": " << response.error().description();
        // For /gzip this also shows that the caller gets the decoded bytes, not the compressed
        // ones.
        EXPECT_EQ(response->body, body) << path;
    }
}

TEST_F(CurlHttpClientTest, TruncatedBodyIsAnError) {
    server.serveTruncated("/short", "only a part", 5000);
    // A partial body must not pass for a complete one, and it has its own kind, apart from the
    // general networkError.
    EXPECT_EQ(failureOf(request("/short")), K::truncated);
}

TEST_F(CurlHttpClientTest, StallsHitTheIdleClockAndTricklesTheTotalClock) {
    server.serveStallBeforeHeaders("/silent");
    server.serveStallAfter("/stops", "{\"tools\":");
    server.serveTrickle("/trickle", 20ms);

    auto silent = request("/silent");
    // The total limit stays at 20 s, so only the idle clock can end this request early.
    silent.idleTimeout = 300ms;
    EXPECT_EQ(failureOf(silent), K::idleTimedOut);

    // Here silence sets in after part of the body has come, so the idle clock has to run during
    // the body as well as before the head.
    auto stops = request("/stops");
    stops.idleTimeout = 300ms;
    EXPECT_EQ(failureOf(stops), K::idleTimedOut);

    // A byte every 20 ms never lets the idle clock run out; only the total one ends it.
    auto trickle = request("/trickle");
    trickle.idleTimeout = 2s;
    trickle.totalTimeout = 400ms;
    const auto result = client.get(trickle);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, K::totalTimedOut);
    // The limit is given in seconds, 400 ms as 0.4, followed by the address of the request.
    EXPECT_EQ(result.error().description(), "请求超过总时长上限（0.4 秒）：" + trickle.url);
}

// The floor judges whole windows: a byte now and then fails, a steady stream
// of small pieces lasting several windows does not.
TEST_F(CurlHttpClientTest, ASpeedFloorEndsATrickleAndSparesASteadyTransfer) {
    server.serveTrickle("/trickle", 20ms, 10 * 1024 * 1024);
    constexpr std::size_t kPiece = 512, kPieces = 100;
    server.route("/steady", [](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(kPiece * kPieces, "application/octet-stream",
                                      [](std::size_t, std::size_t, httplib::DataSink& sink) {
                                          std::this_thread::sleep_for(25ms);
                                          return sink.write(std::string(kPiece, 's').data(), kPiece);
                                      });
    });
    const auto withFloor = [&](const std::string& path) {
        auto r = request(path);
        r.maxBodyBytes = 64 * 1024 * 1024;  // the claimed length passes
        r.minBytesPerSecond = 1024;         // 1 KiB a window: two pieces are enough, so a stall
        r.speedWindow = 1s;                 // of most of a second in a loaded run still passes
        return r;
    };

    const auto trickle = withFloor("/trickle");
    const auto slow = client.get(trickle);
    ASSERT_FALSE(slow);
    EXPECT_EQ(slow.error().kind, K::tooSlow);
    EXPECT_EQ(slow.error().limit, 1024);
    EXPECT_EQ(slow.error().description(), "下载速度过慢，已中止：" + trickle.url);

    const auto steady = client.get(withFloor("/steady"));
    ASSERT_TRUE(steady) << steady.error().description();
    EXPECT_EQ(steady->body, std::string(kPiece * kPieces, 's'));
}

// A plain HTTP server on 127.0.0.1 for one connection: it reads the request
// head, then writes `pieces` one after another with `gap` between them.
class ScriptedServer {
public:
    ScriptedServer(std::vector<std::string> pieces, std::chrono::milliseconds gap) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        // The zeroed address leaves the port at 0, which makes the system choose a free one.
        // getsockname reads the chosen port back, so it has to come after bind.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(listener_, 1) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("no listening socket");
        }
        port_ = ntohs(address.sin_port);
        // Started last, when the socket already listens and port_ is known. A client may connect
        // before the thread reaches accept, because the connection waits in the listen queue.
        thread_ = std::thread([this, pieces = std::move(pieces), gap] {
            const int peer = ::accept(listener_, nullptr, nullptr);
            if (peer < 0) return;
            std::string head;
            char buffer[1024];
            // The request head may arrive in several reads, so they are collected until the blank
            // line that ends it.
            while (head.find("\r\n\r\n") == std::string::npos) {
                const ssize_t got = ::read(peer, buffer, sizeof(buffer));
                // Zero means that the client closed the connection, a negative value that the read
                // failed.
                if (got <= 0) break;
                head.append(buffer, static_cast<std::size_t>(got));
            }
            for (const auto& piece : pieces) {
                // The pause comes before each piece, the first included, so the client also waits
                // one gap for the status line.
                std::this_thread::sleep_for(gap);
                if (::write(peer, piece.data(), piece.size()) < 0) break;
            }
            ::close(peer);
        });
    }
    ~ScriptedServer() {
        ::shutdown(listener_, SHUT_RDWR);
        // The thread uses listener_, so it has to end before the descriptor is closed. Destroying
        // a std::thread that was not joined would also end the program.
        thread_.join();
        ::close(listener_);
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

private:
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
};

TEST_F(CurlHttpClientTest, EveryReceivedByteKeepsTheIdleClockBack) {
    // One header line arrives a byte at a time over about 0.6 s, far longer
    // than the idle limit, yet bytes keep coming.
    std::vector<std::string> pieces = {"HTTP/1.1 200 OK\r\nX-Slow: "};
    // Fifteen letters make fifteen pieces. With the opening and closing ones that is 17 writes, or
    // about 680 ms at 40 ms each.
    for (char c : std::string("abcdefghijklmno")) pieces.emplace_back(1, c);
    pieces.push_back("\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
    ScriptedServer slow(pieces, 40ms);

    HttpRequest r;
    r.url = slow.url("/slow");
    // Each gap of 40 ms is well below this limit while the whole header line takes longer. A clock
    // reset only by complete lines or body data would run out.
    r.idleTimeout = 250ms;
    r.totalTimeout = 20s;
    const auto response = client.get(r);
    ASSERT_TRUE(response) << response.error().description();
    EXPECT_EQ(response->head.header("X-Slow"), "abcdefghijklmno");
    EXPECT_EQ(response->body, "ok");
}

TEST(CurlHttpClientReuse, SequentialRequestsReuseTheConnection) {
    LoopbackServer keeping(LoopbackServer::Scheme::https, /*keepAlive=*/true);
    CurlHttpClient client{CurlHttpClient::Options{keeping.caFile()}};
    keeping.serve("/a", "first", 200, "text/plain");
    keeping.serve("/b", "second", 200, "text/plain");
    HttpRequest r;
    r.url = keeping.url("/a");
    ASSERT_EQ(client.get(r)->body, "first");
    r.url = keeping.url("/b");
    ASSERT_EQ(client.get(r)->body, "second");
    const auto requests = keeping.requests();
    ASSERT_EQ(requests.size(), 2u);
    // Two ports left at 0 would be equal as well and prove nothing.
    EXPECT_NE(requests[0].remotePort, 0);
    // The client's port stays the same only if the second request went over the first connection.
    EXPECT_EQ(requests[0].remotePort, requests[1].remotePort);
}

TEST_F(CurlHttpClientTest, PlainLoopbackRequestsNeverGoThroughAProxy) {
    // Port 9 on loopback refuses: a request sent to this proxy would fail.
    ::orvane::testing::ScopedEnv proxy("http_proxy", "http://127.0.0.1:9");
    ::orvane::testing::ScopedEnv anyProxy("ALL_PROXY", "http://127.0.0.1:9");
    ::orvane::testing::ScopedEnv noProxy("no_proxy", std::nullopt);
    ::orvane::testing::ScopedEnv noProxyUpper("NO_PROXY", std::nullopt);
    // The no_proxy variables are cleared above because an exemption for loopback in the test run's
    // environment would let the test pass without the client's own rule.
    LoopbackServer plain(LoopbackServer::Scheme::http);
    plain.serve("/catalog.json", "direct", 200, "application/json");
    auto r = request("/");
    r.url = plain.url("/catalog.json");
    const auto response = client.get(r);
    ASSERT_TRUE(response) << response.error().description();
    EXPECT_EQ(response->body, "direct");
}

TEST_F(CurlHttpClientTest, FollowsRedirectsToHttpsOnly) {
    LoopbackServer plain(LoopbackServer::Scheme::http);
    server.serve("/target", "arrived", 200, "text/plain");
    server.redirect("/to-https", server.url("/target"), 301);
    server.redirect("/relative", "/target", 307);
    // A real answer waits at this target, so a client that followed the redirect would succeed and
    // not merely fail to connect.
    server.redirect("/to-http", plain.url("/target"));
    plain.serve("/target", "plain", 200, "text/plain");
    plain.redirect("/up", server.url("/target"));

    for (const char* path : {"/to-https", "/relative"}) {
        const auto response = client.get(request(path));
        ASSERT_TRUE(response) << path << ": " << response.error().description();
        EXPECT_EQ(response->body, "arrived");
        EXPECT_EQ(response->head.status, 200);
        // The effective address is that of the last hop, and the relative target was resolved
        // against the server that sent it.
        EXPECT_EQ(response->head.effectiveURL, server.url("/target"));
    }

    // Plain http on loopback may lead to https...
    auto up = request("/up");
    up.url = plain.url("/up");
    const auto upgraded = client.get(up);
    ASSERT_TRUE(upgraded) << upgraded.error().description();
    EXPECT_EQ(upgraded->body, "arrived");

    // ...but https never leads to plain http, loopback or not.
    EXPECT_EQ(failureOf(request("/to-http")), K::insecureRedirect);
    // The redirect was refused before anything was asked of its target.
    EXPECT_EQ(plain.requestCount("/target"), 0u);
}

TEST_F(CurlHttpClientTest, AtMostTenRedirects) {
    // /hop/N redirects to /hop/N-1; /hop/0 answers.
    server.serve("/hop/0", "end", 200, "text/plain");
    // The number in the path is the count of redirects still to follow: /hop/10 needs ten and is
    // allowed, /hop/11 needs eleven and fails.
    for (int i = 1; i <= 11; ++i) server.redirect("/hop/" + std::to_string(i), "/hop/" + std::to_string(i - 1));

    const auto ten = client.get(request("/hop/10"));
    ASSERT_TRUE(ten) << ten.error().description();
    EXPECT_EQ(ten->body, "end");
    EXPECT_EQ(failureOf(request("/hop/11")), K::tooManyRedirects);
}

TEST_F(CurlHttpClientTest, BodyCapHoldsForAnnouncedUnannouncedAndDecodedSizes) {
    const std::string big(2 * 1024 * 1024, 'z');
    server.serve("/announced", big, 200, "application/octet-stream");
    server.serveWithoutLength("/unannounced", big);
    server.serveChunked("/chunked", big);
    // The compressed form is far below the cap of 1 MiB, so only counting the decoded bytes can
    // catch it.
    server.serveGzip("/bomb", std::string(16 * 1024 * 1024, '\0'));  // about 16 KiB on the wire

    for (const char* path : {"/announced", "/unannounced", "/chunked", "/bomb"}) {
        std::uint64_t received = 0;
        HttpStreamHandler handler;
        handler.onResponse = [](const HttpResponseHead&) { return true; };
        handler.onBody = [&](std::string_view chunk) {
            received += chunk.size();
            return true;
        };
        const auto r = request(path);
        const auto result = client.stream(r, handler);
        ASSERT_FALSE(result) << path;
        EXPECT_EQ(result.error().kind, K::bodyTooLarge) << path;
        // Bytes may be handed over before the cap is hit, but never more than the cap, even when
        // the piece that crosses it is large.
        EXPECT_LE(received, r.maxBodyBytes) << path;
        EXPECT_EQ(result.error().description(), "响应内容超过上限（1 MiB）：" + r.url);
    }

    // A body of exactly the cap is fine.
    server.serve("/exact", std::string(1024 * 1024, 'e'), 200, "application/octet-stream");
    // 1024 * 1024 bytes equal maxBodyBytes, so the limit itself is still allowed and only more
    // than that fails.
    const auto exact = client.get(request("/exact"));
    ASSERT_TRUE(exact) << exact.error().description();
    EXPECT_EQ(exact->body.size(), 1024u * 1024u);
}

TEST_F(CurlHttpClientTest, AnnouncedOversizeFailsBeforeAnyBodyReachesTheCaller) {
    // The head still arrives first, so a caller can tell an error status from
    // an oversize body.
    for (int status : {200, 404}) {
        const std::string path = "/announced/" + std::to_string(status);
        server.serve(path, std::string(2 * 1024 * 1024, 'z'), status, "application/octet-stream");
        int sawStatus = 0;
        bool sawBody = false;
        HttpStreamHandler handler;
        handler.onResponse = [&](const HttpResponseHead& head) {
            sawStatus = head.status;
            return true;
        };
        // The assignment is also the return value, so the handler notes the call and asks to go
        // on.
        handler.onBody = [&](std::string_view) { return sawBody = true; };
        const auto result = client.stream(request(path), handler);
        ASSERT_FALSE(result) << status;
        EXPECT_EQ(result.error().kind, K::bodyTooLarge) << status;
        EXPECT_EQ(sawStatus, status);
        EXPECT_FALSE(sawBody) << status;
    }
}

TEST_F(CurlHttpClientTest, StreamHandsTheHeadBeforeTheBodyAndMayStop) {
    const std::string body(200000, 'b');
    server.serveChunked("/file", body);
    server.serve("/empty", "", 200, "text/plain");

    std::vector<std::string> events;
    std::string collected;
    HttpStreamHandler handler;
    handler.onResponse = [&](const HttpResponseHead& head) {
        events.push_back("head " + std::to_string(head.status));
        return true;
    };
    handler.onBody = [&](std::string_view chunk) {
        // Consecutive chunks are noted once, so the expected list does not depend on how the body
        // is split. back() needs an entry, which is there because the head comes first.
        if (events.back() != "body") events.push_back("body");
        collected.append(chunk);
        return true;
    };
    const auto head = client.stream(request("/file"), handler);
    ASSERT_TRUE(head) << head.error().description();
    EXPECT_EQ(events, (std::vector<std::string>{"head 200", "body"}));
    EXPECT_EQ(collected, body);

    events.clear();
    ASSERT_TRUE(client.stream(request("/empty"), handler));
    // An empty body brings no onBody call at all, not one with an empty chunk.
    EXPECT_EQ(events, (std::vector<std::string>{"head 200"}));

    // Refusing the head: no body byte is handed over.
    bool sawBody = false;
    HttpStreamHandler refuse;
    refuse.onResponse = [](const HttpResponseHead&) { return false; };
    refuse.onBody = [&](std::string_view) { return sawBody = true; };
    const auto refused = client.stream(request("/file"), refuse);
    ASSERT_FALSE(refused);
    // A stop asked for by the caller is reported as cancelled, which keeps it apart from a network
    // failure.
    EXPECT_EQ(refused.error().kind, K::cancelled);
    EXPECT_FALSE(sawBody);

    // Stopping after the first piece.
    int pieces = 0;
    HttpStreamHandler stop;
    // The first call raises pieces to 1, and 1 < 1 is false, so it stops at once. onResponse is
    // left unset, which stream() has to accept.
    stop.onBody = [&](std::string_view) { return ++pieces < 1; };
    const auto stopped = client.stream(request("/file"), stop);
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().kind, K::cancelled);
    EXPECT_EQ(pieces, 1);
}

TEST_F(CurlHttpClientTest, ACallbackExceptionReachesTheCaller) {
    server.serve("/x", "data", 200, "text/plain");
    HttpStreamHandler handler;
    handler.onBody = [](std::string_view) -> bool { throw std::runtime_error("disk full"); };
    // libcurl is a C library that exceptions must not unwind through, yet the caller has to
    // receive the original type.
    EXPECT_THROW((void)client.stream(request("/x"), handler), std::runtime_error);
}

TEST_F(CurlHttpClientTest, PeersAreAlwaysVerified) {
    server.serve("/x", "data", 200, "text/plain");
    // The system's store does not know the fixture's certificate...
    CurlHttpClient systemTrust;
    const auto untrusted = systemTrust.get(request("/x"));
    ASSERT_FALSE(untrusted);
    EXPECT_EQ(untrusted.error().kind, K::untrustedCertificate);
    EXPECT_EQ(untrusted.error().description(), "服务器证书无法验证：" + server.url("/x") + "（证书是自签名的）");

    // ...nor does a client that trusts another server's certificate.
    LoopbackServer other(LoopbackServer::Scheme::https);
    CurlHttpClient otherTrust(CurlHttpClient::Options{other.caFile()});
    const auto wrong = otherTrust.get(request("/x"));
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().kind, K::untrustedCertificate);
    EXPECT_EQ(server.requestCount("/x"), 0u);

    // The certificate names 127.0.0.1 and localhost, so both verify.
    auto byName = request("/x");
    byName.url = "https://localhost:" + std::to_string(server.port()) + "/x";
    const auto named = client.get(byName);
    ASSERT_TRUE(named) << named.error().description();
    EXPECT_EQ(named->body, "data");
}

TEST_F(CurlHttpClientTest, AddressesOutsideThePolicyAreRefusedWithoutARequest) {
    struct Case {
        std::string url;
        K kind;
    };
    for (const auto& c :
         {Case{"", K::invalidURL}, Case{"catalog.json", K::invalidURL},
          Case{"ftp://127.0.0.1/c.json", K::unsupportedScheme}, Case{"file:///etc/passwd", K::unsupportedScheme},
          Case{"http://example.invalid/c.json", K::insecureURL}, Case{"http://10.1.2.3/c.json", K::insecureURL}}) {
        HttpRequest r;
        r.url = c.url;
        EXPECT_EQ(failureOf(r), c.kind) << c.url;
    }
    HttpRequest insecure;
    insecure.url = "http://example.invalid/c.json";
    // The texts state the rule kept: https, or http to this machine or for a digest-checked download.
    EXPECT_EQ(client.get(insecure).error().description(),
              "只有本机地址和带 SHA-256 摘要的下载可以使用 HTTP，其他地址须使用 HTTPS：http://example.invalid/c.json");
    HttpRequest ftp;
    ftp.url = "ftp://127.0.0.1/c.json";
    EXPECT_EQ(client.get(ftp).error().description(),
              "不支持的地址协议（网络地址只能使用 HTTPS 或 HTTP）：ftp://127.0.0.1/c.json");
}

TEST_F(CurlHttpClientTest, ABlankInTheAddressIsSentEncoded) {
    // A download address written as a catalog address may be: with blanks.
    server.serve("/My Tools/Pintra 2.zip", "archive");
    HttpRequest r;
    r.url = server.url("/My Tools/Pintra 2.zip");
    // Blanks separate the parts of an HTTP request line, so a raw one inside the path would break
    // the request.
    const auto answer = client.get(r);
    ASSERT_TRUE(answer) << answer.error().description();
    EXPECT_EQ(answer->body, "archive");
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests().front().path, "/My Tools/Pintra 2.zip");
}

TEST_F(CurlHttpClientTest, PlainHttpOffTheMachineOnlyWhenTheRequestAllowsIt) {
    // A loopback server standing in for the proxy sees whether a request left.
    LoopbackServer proxy(LoopbackServer::Scheme::http);
    ::orvane::testing::ScopedEnv httpProxy("http_proxy", proxy.url(""));
    ::orvane::testing::ScopedEnv noProxy("no_proxy", std::nullopt);
    ::orvane::testing::ScopedEnv noProxyUpper("NO_PROXY", std::nullopt);
    HttpRequest r;
    r.url = "http://10.1.2.3/archive.zip";
    EXPECT_EQ(failureOf(r), K::insecureURL);
    // The address was refused before any connection, even one to the proxy.
    EXPECT_TRUE(proxy.requests().empty());
    r.allowPlainHTTP = true;
    // Nothing is registered on the proxy for this address, but any status it gives counts as an
    // answer.
    EXPECT_TRUE(client.get(r)) << "answered by the proxy";
    EXPECT_EQ(proxy.requests().size(), 1u);
}

TEST_F(CurlHttpClientTest, ARefusedConnectionIsAnError) {
    std::string url;
    {
        LoopbackServer gone(LoopbackServer::Scheme::http);
        url = gone.url("/x");
    }
    HttpRequest r;
    r.url = url;
    EXPECT_EQ(failureOf(r), K::cannotConnect);
    // The system's reason, in Chinese rather than libcurl's English.
    EXPECT_EQ(client.get(r).error().description(), "无法连接到服务器：" + url + "（连接被拒绝）");
}

TEST_F(CurlHttpClientTest, ConcurrentCallsOnOneClientStayApart) {
    for (int i = 0; i < 8; ++i) {
        // Length and letter both depend on i, for example 50003 times 'd' for 3, so a swapped or
        // mixed body shows.
        server.serve("/n/" + std::to_string(i), std::string(50000 + i, static_cast<char>('a' + i)), 200,
                     "application/octet-stream");
    }
    // Sized before the threads start: each one writes only its own element, and the vector never
    // grows while they run.
    std::vector<std::string> bodies(8);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        // i is captured by value, because the loop changes it while earlier threads are still
        // running.
        threads.emplace_back([&, i] {
            auto response = client.get(request("/n/" + std::to_string(i)));
            // A failed request leaves its element empty, which the comparison at the end reports.
            if (response) bodies[i] = std::move(response->body);
        });
    }
    // The threads refer to bodies and client, so all of them have to finish before the results are
    // read.
    for (auto& t : threads) t.join();
    for (int i = 0; i < 8; ++i) EXPECT_EQ(bodies[i], std::string(50000 + i, static_cast<char>('a' + i))) << i;
}

}  // namespace
}  // namespace orvane::platform
