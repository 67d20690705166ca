#pragma once
// A real HTTP or HTTPS server on 127.0.0.1 and a free port, for tests and
// benchmarks. The HTTPS flavour makes its own self-signed certificate (for
// 127.0.0.1, ::1 and localhost) and writes it to caFile(), which a client is
// handed as its only trusted authority.
//
// Routes are exact paths answered to GET; canned routes cover the ways a
// server misbehaves (stalls, trickles, lies about lengths, redirects, bombs).
// Routes may be added while the server runs. Every request is recorded.
// The destructor wakes every stalled answer and stops the server.

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.hpp"

namespace orvane::testing {

// A fresh self-signed certificate and its key, both PEM.
struct TestCertificate {
    std::string certificatePem;
    std::string privateKeyPem;

    static TestCertificate makeSelfSigned();
};

struct RecordedRequest {
    std::string path;
    httplib::Headers headers;
    int remotePort = 0;  // the client's end of the connection: equal ports, one connection

    std::string header(const std::string& name) const;
};

class LoopbackServer {
public:
    enum class Scheme { http, https };
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    // Without `keepAlive`, one request per connection (a body without a length
    // ends only when its connection closes); with it, connections stay open
    // for further requests, as real servers keep them.
    explicit LoopbackServer(Scheme scheme = Scheme::https, bool keepAlive = false);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int port() const { return port_; }
    // "https://127.0.0.1:<port>" followed by path.
    std::string url(const std::string& path) const;
    // The certificate the server presents (https only; empty path for http).
    const std::filesystem::path& caFile() const { return caFile_; }

    void route(const std::string& path, Handler handler);

    // Canned routes.
    void serve(const std::string& path, std::string body, int status = 200,
               std::string contentType = "application/json", httplib::Headers headers = {});
    // Answers after `delay` (the worker sleeps; stop() does not wait for it to end early).
    void serveDelayed(const std::string& path, std::string body, std::chrono::milliseconds delay, int status = 200);
    // No Content-Length: the body ends when the connection closes.
    void serveWithoutLength(const std::string& path, std::string body);
    void serveChunked(const std::string& path, std::string body);
    // Announces `announcedLength` bytes, sends `body` (shorter), then closes.
    void serveTruncated(const std::string& path, std::string body, std::size_t announcedLength);
    // Sends nothing at all (not even headers) until the server stops.
    void serveStallBeforeHeaders(const std::string& path);
    // Sends headers and `prefix`, then nothing until the server stops.
    void serveStallAfter(const std::string& path, std::string prefix);
    // One byte every `interval`, without end: never idle, never done. With
    // `announcedLength`, the head claims a body of that many bytes.
    void serveTrickle(const std::string& path, std::chrono::milliseconds interval,
                      std::optional<std::size_t> announcedLength = std::nullopt);
    // `decoded` compressed with gzip, sent with "Content-Encoding: gzip".
    void serveGzip(const std::string& path, const std::string& decoded);
    void redirect(const std::string& path, std::string location, int status = 302);

    std::vector<RecordedRequest> requests() const;
    std::size_t requestCount(const std::string& path) const;

private:
    void dispatch(const httplib::Request& request, httplib::Response& response);
    // Waits until the server stops or `limit` passes; true when stopping.
    bool waitForStop(std::chrono::milliseconds limit);

    Scheme scheme_;
    TempDir dir_;
    std::filesystem::path caFile_;
    std::unique_ptr<httplib::Server> server_;
    int port_ = 0;
    std::thread thread_;

    mutable std::mutex mutex_;
    std::condition_variable stopped_;
    bool stopping_ = false;
    std::map<std::string, Handler> routes_;
    std::vector<RecordedRequest> requests_;
};

// `data` compressed as a gzip member.
std::string gzipCompress(const std::string& data);

}  // namespace orvane::testing
