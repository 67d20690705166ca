#pragma once
// The one way the core talks HTTP(S). `HttpClient` is the seam: services take
// it through their constructors (tests hand in fakes or point the real client
// at a loopback server); `CurlHttpClient` is the real one.
//
// What every implementation promises:
//   - GET only, "http" and "https" only; plain http only to a loopback host,
//     or where the request allows it (a body the caller checks by digest).
//   - Redirects are followed to https addresses only, at most 10 of them.
//   - TLS peers are always verified.
//   - Three clocks bound a request: connecting, idle (no byte received for that
//     long; the connection phase counts as idle) and total. A request may
//     also set a floor under its speed, for a transfer that trickles on.
//   - The body is capped after content decoding (gzip and friends), so a small
//     compressed answer cannot expand without bound.
//   - Failures come back as `HttpError` values; nothing throws, except what a
//     caller's own callback throws, which is passed on after clean-up.
// Implementations are safe to call from several threads at once.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/expected.hpp"

namespace orvane::platform {

struct HttpHeader {
    std::string name;
    std::string value;

    friend bool operator==(const HttpHeader&, const HttpHeader&) = default;
};

struct HttpRequest {
    std::string url;
    std::vector<HttpHeader> headers;  // sent as given; nothing else is added but libcurl's own
    std::chrono::milliseconds connectTimeout{std::chrono::seconds(30)};
    std::chrono::milliseconds idleTimeout{std::chrono::seconds(60)};
    std::chrono::milliseconds totalTimeout{std::chrono::minutes(5)};
    std::uint64_t maxBodyBytes = 64ull * 1024 * 1024;
    // Each span of `speedWindow`, back to back from the start, must bring at
    // least `minBytesPerSecond` times its length in header and body bytes, or
    // the request fails (`tooSlow`). 0 sets no floor.
    std::uint64_t minBytesPerSecond = 0;
    std::chrono::milliseconds speedWindow{std::chrono::seconds(60)};
    // Plain http to any host, for a body whose digest the caller checks.
    // Redirects still go to https only.
    bool allowPlainHTTP = false;
};

// Status line and headers of the final response (after redirects).
struct HttpResponseHead {
    int status = 0;
    std::vector<HttpHeader> headers;  // in arrival order
    std::string effectiveURL;         // the address that answered

    // The first header of that name (ASCII case-insensitive), if any.
    std::optional<std::string> header(std::string_view name) const;
    bool isSuccess() const { return status >= 200 && status <= 299; }
};

struct HttpResponse {
    HttpResponseHead head;
    std::string body;  // decoded
};

struct HttpError {
    enum class Kind {
        invalidURL,         // not an absolute address
        unsupportedScheme,  // neither http nor https
        insecureURL,        // plain http to a host that is not loopback
        insecureRedirect,   // a redirect to anything but https
        tooManyRedirects,   // more than 10
        hostNotFound,
        cannotConnect,
        connectTimedOut,
        idleTimedOut,
        totalTimedOut,
        tooSlow,  // below the request's speed floor for a whole window
        untrustedCertificate,
        tlsFailure,
        bodyTooLarge,  // after decoding
        truncated,     // the connection ended before the announced length
        badResponse,   // not HTTP, broken framing or encoding, oversize headers
        cancelled,     // a stream callback asked to stop
        networkError,  // anything else libcurl reports
    };

    Kind kind = Kind::networkError;
    std::string url;         // the address asked for
    std::string detail;      // the reason: Chinese for the common ones, else libcurl's own words
    std::int64_t limit = 0;  // bodyTooLarge: the cap in bytes; time-outs: the limit in milliseconds;
                             // tooSlow: the floor in bytes per second

    // Chinese, ends with the address; callers put it in warnings and receipts.
    std::string description() const;

    friend bool operator==(const HttpError&, const HttpError&) = default;
};

// Callbacks of a streamed request; both are called on the calling thread.
struct HttpStreamHandler {
    // Once, with the final response's head, before any body byte and before
    // the body's size is judged; also for an empty body. Returning false stops
    // the request (`cancelled`).
    std::function<bool(const HttpResponseHead&)> onResponse;
    // Each piece of the decoded body, in order. Returning false stops the
    // request (`cancelled`).
    std::function<bool(std::string_view chunk)> onBody;
    // Asked while the request waits, at least every 100 ms, also when no byte
    // arrives. True stops the request (`cancelled`).
    std::function<bool()> shouldStop;
};

class HttpClient {
public:
    virtual ~HttpClient() = default;

    // Sends one GET and streams the answer through `handler`; gives the head
    // when the whole body has been handed over. A response of any status is a
    // success here: judging the status is the caller's business.
    virtual Expected<HttpResponseHead, HttpError> stream(const HttpRequest& request,
                                                         const HttpStreamHandler& handler) = 0;

    // The same, collecting the body in memory (still capped by maxBodyBytes).
    Expected<HttpResponse, HttpError> get(const HttpRequest& request);
};

}  // namespace orvane::platform
