#pragma once
// `HttpClient` over libcurl. Each request gets its own easy handle driven by a
// private multi handle, so the idle clock is checked with millisecond
// resolution and nothing is shared between concurrent calls. libcurl's
// process-wide initialisation runs once, on first construction.

#include <filesystem>
#include <memory>
#include <optional>

#include "core/platform/http/http_client.hpp"

namespace orvane::platform {

class CurlHttpClient final : public HttpClient {
public:
    struct Options {
        // Trust exactly these certificates (PEM) instead of the system's store.
        // For tests against a loopback server; verification itself stays on.
        std::optional<std::filesystem::path> caFile;
    };

    CurlHttpClient();
    explicit CurlHttpClient(Options options);

    Expected<HttpResponseHead, HttpError> stream(const HttpRequest& request,
                                                 const HttpStreamHandler& handler) override;

private:
    Options options_;
};

// The process-wide client over the system's trust store, built on first use;
// both programs hand it to their services.
std::shared_ptr<HttpClient> sharedHttpClient();

}  // namespace orvane::platform
