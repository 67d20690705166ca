#pragma once
// `HttpClient` over libcurl. A request runs on an easy handle driven by a
// multi handle of its own, so the idle clock is checked with millisecond
// resolution. The pairs are kept in a small pool between requests: each
// request has one to itself, and the next request on it reuses its open
// connections and its parsed trust store; TLS sessions and resolved names are
// shared by all pairs of one client. libcurl's process-wide initialisation
// runs once, on first construction.

#include <filesystem>
#include <memory>
#include <optional>

#include "core/platform/http/http_client.hpp"

namespace orvane::platform {

class CurlHttpClient final : public HttpClient {
public:
    struct Options {
        // Trust exactly these certificates (PEM) instead of the system's
        // bundle. For tests and benchmarks against a loopback server;
        // verification itself stays on.
        std::optional<std::filesystem::path> caFile;
    };

    CurlHttpClient();
    explicit CurlHttpClient(Options options);
    ~CurlHttpClient() override;
    CurlHttpClient(const CurlHttpClient&) = delete;
    CurlHttpClient& operator=(const CurlHttpClient&) = delete;

    Expected<HttpResponseHead, HttpError> stream(const HttpRequest& request, const HttpStreamHandler& handler) override;

private:
    struct Handles;

    Options options_;
    std::unique_ptr<Handles> handles_;
};

// The process-wide client over the system's trust store, built on first use;
// both programs hand it to their services.
std::shared_ptr<HttpClient> sharedHttpClient();

}  // namespace orvane::platform
