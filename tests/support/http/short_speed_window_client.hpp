#pragma once
// An HttpClient for tests of a caller's speed floor: it forwards every request
// to the shared libcurl client, but a request that sets a floor gets its
// window shortened to `window` (the floor itself unchanged), so a floor of
// the strength the caller uses acts within a moment. What the caller asked
// for is recorded. Any thread.

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include "core/platform/http/curl_http_client.hpp"

namespace orvane::testing {

class ShortSpeedWindowClient final : public platform::HttpClient {
public:
    explicit ShortSpeedWindowClient(std::chrono::milliseconds window) : window_(window) {}

    Expected<platform::HttpResponseHead, platform::HttpError> stream(
        const platform::HttpRequest& request, const platform::HttpStreamHandler& handler) override {
        {
            std::lock_guard hold(mutex_);
            asked_.push_back(request);
        }
        platform::HttpRequest shortened = request;
        if (shortened.minBytesPerSecond > 0) shortened.speedWindow = window_;
        return platform::sharedHttpClient()->stream(shortened, handler);
    }

    // The requests as the caller made them, oldest first.
    std::vector<platform::HttpRequest> asked() const {
        std::lock_guard hold(mutex_);
        return asked_;
    }

private:
    std::chrono::milliseconds window_;
    mutable std::mutex mutex_;
    std::vector<platform::HttpRequest> asked_;
};

}  // namespace orvane::testing
