#include "core/platform/http/curl_http_client.hpp"

#include <curl/curl.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <exception>
#include <mutex>
#include <vector>

#include "core/base/system_error_text.hpp"
#include "core/platform/http/parsed_url.hpp"

namespace orvane::platform {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Response headers beyond this per response are a broken or hostile server.
constexpr std::size_t maxHeaderBytes = 256 * 1024;
constexpr long maxRedirects = 10;
// Pairs of handles kept for reuse; more concurrent requests get fresh ones.
constexpr std::size_t maxIdleHandles = 8;
// How long a parsed trust store is reused before the file is read again.
constexpr long trustStoreCacheSeconds = 3600;

void initialiseCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string_view trimmedField(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
        text.remove_suffix(1);
    }
    return text;
}

bool hasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// An easy handle with the multi handle that drives it. Connections live in the
// multi handle's cache and the parsed trust store in the multi handle too, so
// keeping the pair keeps both for the next request.
struct Handle {
    Handle() : multi(curl_multi_init()), easy(curl_easy_init()) {}
    ~Handle() {
        if (easy != nullptr) curl_easy_cleanup(easy);
        if (multi != nullptr) curl_multi_cleanup(multi);  // closes the connections: uses `sockets`
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    CURLM* multi;
    CURL* easy;
    // The sockets of this pair's connections, open or cached; only the thread
    // running a request on the pair touches them.
    std::vector<curl_socket_t> sockets;

    static int onSocketOpened(void* context, curl_socket_t socket, curlsocktype) {
        static_cast<Handle*>(context)->sockets.push_back(socket);
        return CURL_SOCKOPT_OK;
    }
    static int onSocketClosing(void* context, curl_socket_t socket) {
        auto& sockets = static_cast<Handle*>(context)->sockets;
        sockets.erase(std::remove(sockets.begin(), sockets.end(), socket), sockets.end());
        return ::close(socket);
    }

    // Bytes the kernel has received on the pair's connections. Partial header
    // lines and TLS records count here, where no callback of libcurl sees them.
    std::uint64_t receivedBytes() const {
        std::uint64_t total = 0;
        for (const curl_socket_t socket : sockets) {
            tcp_info info{};
            socklen_t length = sizeof(info);
            if (::getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) continue;
            if (length >= offsetof(tcp_info, tcpi_bytes_received) + sizeof(info.tcpi_bytes_received)) {
                total += info.tcpi_bytes_received;
            }
        }
        return total;
    }
};

}  // namespace

struct CurlHttpClient::Handles {
    Handles() : share(curl_share_init()) {
        if (share == nullptr) return;
        curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Handles::lock);
        curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Handles::unlock);
        curl_share_setopt(share, CURLSHOPT_USERDATA, this);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    }
    ~Handles() {
        idle.clear();  // before the share they use
        if (share != nullptr) curl_share_cleanup(share);
    }

    std::unique_ptr<Handle> take() {
        {
            std::lock_guard<std::mutex> hold(mutex);
            if (!idle.empty()) {
                auto handle = std::move(idle.back());
                idle.pop_back();
                return handle;
            }
        }
        auto handle = std::make_unique<Handle>();
        if (handle->easy == nullptr || handle->multi == nullptr) return nullptr;
        return handle;
    }
    void give(std::unique_ptr<Handle> handle) {
        std::lock_guard<std::mutex> hold(mutex);
        if (idle.size() < maxIdleHandles) idle.push_back(std::move(handle));
    }

    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* context) {
        static_cast<Handles*>(context)->locks[static_cast<std::size_t>(data)].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* context) {
        static_cast<Handles*>(context)->locks[static_cast<std::size_t>(data)].unlock();
    }

    CURLSH* share;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
    std::mutex mutex;
    std::vector<std::unique_ptr<Handle>> idle;  // last used at the back
};

namespace {

// Everything one request's callbacks touch.
struct Transfer {
    Transfer(const HttpRequest& r, const HttpStreamHandler& h, CURL* e) : request(r), handler(h), easy(e) {}

    const HttpRequest& request;
    const HttpStreamHandler& handler;
    CURL* easy;

    std::vector<HttpHeader> headers;  // of the response being received
    std::size_t headerBytes = 0;
    bool headDelivered = false;
    HttpResponseHead head;
    std::uint64_t bodyBytes = 0;
    std::uint64_t deliveredBytes = 0;  // header lines and body, for the speed floor

    Clock::time_point lastActivity = Clock::now();
    std::optional<HttpError> abortError;  // why a callback stopped the transfer
    std::exception_ptr callbackException;

    HttpError error(HttpError::Kind kind, std::string detail = {}, std::int64_t limit = 0) const {
        return HttpError{kind, request.url, std::move(detail), limit};
    }

    // Calls a caller's callback without letting an exception cross libcurl.
    template <class F>
    bool callSafely(F&& f) {
        try {
            if (!f()) {
                abortError = error(HttpError::Kind::cancelled);
                return false;
            }
            return true;
        } catch (...) {
            callbackException = std::current_exception();
            abortError = error(HttpError::Kind::cancelled);
            return false;
        }
    }

    bool deliverHead() {
        headDelivered = true;
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        char* effective = nullptr;
        curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective);
        head.status = static_cast<int>(status);
        head.headers = headers;
        head.effectiveURL = effective ? effective : request.url;
        // The head comes first, so a caller judges the status whatever the body.
        if (handler.onResponse && !callSafely([&] { return handler.onResponse(head); })) return false;

        // An announced length over the cap fails before a byte is read. With a
        // content encoding the length says nothing about the decoded size, so
        // the running count below decides.
        const auto encoding = head.header("Content-Encoding");
        if (!encoding || trimmedField(*encoding) == "identity") {
            if (const auto length = head.header("Content-Length")) {
                const std::string_view digits = trimmedField(*length);
                std::uint64_t announced = 0;
                const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), announced);
                const bool overflow = ec == std::errc::result_out_of_range;
                if (overflow ||
                    (ec == std::errc() && end == digits.data() + digits.size() && announced > request.maxBodyBytes)) {
                    abortError =
                        error(HttpError::Kind::bodyTooLarge, {}, static_cast<std::int64_t>(request.maxBodyBytes));
                    return false;
                }
            }
        }
        return true;
    }

    static std::size_t onHeaderLine(char* data, std::size_t size, std::size_t count, void* context) {
        auto& self = *static_cast<Transfer*>(context);
        const std::size_t total = size * count;
        self.lastActivity = Clock::now();
        const std::string_view line(data, total);
        if (line.starts_with("HTTP/")) {
            // A new response begins (a redirect or an interim answer went before).
            self.headers.clear();
            self.headerBytes = 0;
        }
        self.headerBytes += total;
        self.deliveredBytes += total;
        if (self.headerBytes > maxHeaderBytes) {
            self.abortError = self.error(HttpError::Kind::badResponse, "响应头过大");
            return 0;
        }
        if (line.starts_with("HTTP/")) return total;
        const std::string_view content = trimmedField(line);
        if (content.empty()) return total;
        if ((line.front() == ' ' || line.front() == '\t') && !self.headers.empty()) {
            self.headers.back().value += " ";  // obsolete line folding
            self.headers.back().value += content;
            return total;
        }
        const auto colon = content.find(':');
        if (colon == std::string_view::npos) return total;
        self.headers.push_back({std::string(trimmedField(content.substr(0, colon))),
                                std::string(trimmedField(content.substr(colon + 1)))});
        return total;
    }

    static std::size_t onBodyData(char* data, std::size_t size, std::size_t count, void* context) {
        auto& self = *static_cast<Transfer*>(context);
        const std::size_t total = size * count;
        self.lastActivity = Clock::now();
        if (!self.headDelivered && !self.deliverHead()) return 0;
        if (total > self.request.maxBodyBytes - std::min(self.bodyBytes, self.request.maxBodyBytes)) {
            self.abortError =
                self.error(HttpError::Kind::bodyTooLarge, {}, static_cast<std::int64_t>(self.request.maxBodyBytes));
            return 0;
        }
        self.bodyBytes += total;
        self.deliveredBytes += total;
        if (!self.handler.onBody) return total;
        return self.callSafely([&] { return self.handler.onBody(std::string_view(data, total)); }) ? total : 0;
    }
};

// Bytes a window of that length must bring at `bytesPerSecond` (rounded up, saturating).
std::uint64_t windowQuota(std::uint64_t bytesPerSecond, milliseconds window) {
    const long double quota =
        static_cast<long double>(bytesPerSecond) * static_cast<long double>(window.count()) / 1000;
    if (quota >= static_cast<long double>(UINT64_MAX)) return UINT64_MAX;
    return static_cast<std::uint64_t>(std::ceil(quota));
}

// A certificate the server showed and we refused: its reason, from the
// verifier's words in libcurl's message.
const char* certificateReason(std::string_view message) {
    const auto says = [&](std::string_view part) { return message.find(part) != std::string_view::npos; };
    if (says("self-signed") || says("self signed")) return "证书是自签名的";
    if (says("expired")) return "证书已过期";
    if (says("not yet valid")) return "证书尚未生效";
    if (says("local issuer") || says("issuer certificate")) return "找不到签发该证书的机构";
    if (says("subject name") || says("host name") || says("hostname")) return "证书与服务器名称不符";
    return "证书不受信任";
}

// The reason in Chinese where libcurl gives a number for it: the system's
// error of a failed connection, else the common result codes. Anything else
// keeps libcurl's own words.
std::string curlDetail(const Transfer& transfer, CURLcode code, const char* buffer) {
    std::string text = buffer != nullptr ? buffer : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    long osError = 0;
    if ((code == CURLE_COULDNT_CONNECT || code == CURLE_SEND_ERROR || code == CURLE_RECV_ERROR) &&
        curl_easy_getinfo(transfer.easy, CURLINFO_OS_ERRNO, &osError) == CURLE_OK && osError != 0) {
        return systemErrorText(static_cast<int>(osError));
    }
    switch (code) {
        case CURLE_PEER_FAILED_VERIFICATION:
            return certificateReason(text);
        case CURLE_COULDNT_CONNECT:
            return "连接失败";
        case CURLE_SEND_ERROR:
            return "发送数据失败";
        case CURLE_RECV_ERROR:
            return "接收数据失败";
        case CURLE_SSL_CONNECT_ERROR:
            return "安全连接握手失败";
        case CURLE_SSL_CACERT_BADFILE:
            return "无法读取受信任的证书列表";
        case CURLE_SSL_CERTPROBLEM:
            return "本机证书有误";
        case CURLE_SSL_CIPHER:
            return "没有双方都支持的加密方式";
        case CURLE_USE_SSL_FAILED:
            return "服务器不支持安全连接";
        case CURLE_UNSUPPORTED_PROTOCOL:
            return "不支持的协议";
        case CURLE_URL_MALFORMAT:
            return "重定向地址格式无效";
        case CURLE_WEIRD_SERVER_REPLY:
            return "服务器的回应不是有效的 HTTP";
        case CURLE_GOT_NOTHING:
            return "服务器没有返回任何数据";
        case CURLE_BAD_CONTENT_ENCODING:
            return "响应内容的压缩编码无效";
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
            return "HTTP/2 协议出错";
        case CURLE_OUT_OF_MEMORY:
            return "内存不足";
        case CURLE_WRITE_ERROR:
            return "写入接收的数据失败";
        case CURLE_ABORTED_BY_CALLBACK:
            return "传输被中止";
        default:
            break;
    }
    return text.empty() ? curl_easy_strerror(code) : text;
}

HttpError mapCurlError(const Transfer& transfer, CURLcode code, const char* buffer) {
    using K = HttpError::Kind;
    const std::string detail = curlDetail(transfer, code, buffer);
    switch (code) {
        case CURLE_UNSUPPORTED_PROTOCOL:
            // The first address was checked before sending, so this is a
            // redirect to a scheme outside the allowed list.
            return transfer.error(K::insecureRedirect, detail);
        case CURLE_URL_MALFORMAT:
            return transfer.error(K::badResponse, detail);  // a broken Location
        case CURLE_TOO_MANY_REDIRECTS:
            return transfer.error(K::tooManyRedirects, detail, maxRedirects);
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return transfer.error(K::hostNotFound, detail);
        case CURLE_COULDNT_CONNECT:
            return transfer.error(K::cannotConnect, detail);
        case CURLE_OPERATION_TIMEDOUT:
            // Only the connect time-out is left to libcurl; the others are ours.
            return transfer.error(K::connectTimedOut, detail, transfer.request.connectTimeout.count());
        case CURLE_PEER_FAILED_VERIFICATION:
            return transfer.error(K::untrustedCertificate, detail);
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_USE_SSL_FAILED:
            return transfer.error(K::tlsFailure, detail);
        case CURLE_PARTIAL_FILE:
            return transfer.error(K::truncated, detail);
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_BAD_CONTENT_ENCODING:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
        case CURLE_HTTP3:
        case CURLE_GOT_NOTHING:
            return transfer.error(K::badResponse, detail);
        default:
            return transfer.error(K::networkError, detail);
    }
}

}  // namespace

CurlHttpClient::CurlHttpClient() : CurlHttpClient(Options{}) {}

CurlHttpClient::CurlHttpClient(Options options) : options_(std::move(options)) {
    initialiseCurlOnce();
    handles_ = std::make_unique<Handles>();
}

CurlHttpClient::~CurlHttpClient() = default;

Expected<HttpResponseHead, HttpError> CurlHttpClient::stream(const HttpRequest& request,
                                                             const HttpStreamHandler& handler) {
    using K = HttpError::Kind;
    const auto fail = [&](K kind, std::string detail = {}, std::int64_t limit = 0) {
        return unexpected(HttpError{kind, request.url, std::move(detail), limit});
    };

    const auto url = parseURL(request.url);
    if (!url) return fail(K::invalidURL);
    if (url->scheme != "http" && url->scheme != "https") return fail(K::unsupportedScheme);
    if (!isSecureOrLoopback(*url) && !(request.allowPlainHTTP && url->scheme == "http")) return fail(K::insecureURL);

    std::unique_ptr<curl_slist, ListDeleter> headerList;
    for (const auto& header : request.headers) {
        if (header.name.empty() || hasLineBreak(header.name) || hasLineBreak(header.value) ||
            header.name.find(':') != std::string::npos) {
            return fail(K::networkError, "请求头无效");
        }
        // "Name;" is libcurl's spelling of a header with an empty value.
        const std::string line = header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
        curl_slist* extended = curl_slist_append(headerList.get(), line.c_str());
        if (extended == nullptr) return fail(K::networkError, "内存不足");
        headerList.release();
        headerList.reset(extended);
    }

    std::unique_ptr<Handle> handle = handles_->take();
    if (!handle) return fail(K::networkError, "无法开始传输");
    // Back to the pool on every way out, without this call's options (they
    // point into this frame).
    struct Release {
        Handles& handles;
        std::unique_ptr<Handle>& handle;
        ~Release() {
            curl_easy_reset(handle->easy);
            handles.give(std::move(handle));
        }
    } release{*handles_, handle};
    CURLM* multi = handle->multi;

    Transfer transfer(request, handler, handle->easy);
    char errorBuffer[CURL_ERROR_SIZE] = {};

    CURL* e = handle->easy;
    // The options that keep a transfer safe must all take: a libcurl that
    // refuses one (too old to know it, say) gets no request rather than a
    // weaker one.
    bool safe = curl_easy_setopt(e, CURLOPT_URL, url->url.c_str()) == CURLE_OK;
    safe = safe && curl_easy_setopt(e, CURLOPT_HTTPGET, 1L) == CURLE_OK;
    safe = safe && curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK;
    safe = safe && curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "https") == CURLE_OK;
    safe = safe && curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK;
    safe = safe && curl_easy_setopt(e, CURLOPT_MAXREDIRS, maxRedirects) == CURLE_OK;
    safe = safe && curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
    safe = safe && curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK;
    safe = safe && curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK;
    // Plain http to loopback stays on the machine; a proxy from the
    // environment would carry it off in clear text.
    if (url->scheme == "http" && isLoopbackHost(url->host)) {
        safe = safe && curl_easy_setopt(e, CURLOPT_NOPROXY, "*") == CURLE_OK;
    }
    if (options_.caFile) {
        safe = safe && curl_easy_setopt(e, CURLOPT_CAINFO, options_.caFile->c_str()) == CURLE_OK;
    }
    if (!safe) return fail(K::networkError, "libcurl 不接受必需的安全选项");
    // Trust comes from the bundle file alone (the system's folder of hashed
    // certificates holds the same ones): only then may libcurl keep the
    // parsed store, which costs tens of milliseconds to build.
    curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(e, CURLOPT_CA_CACHE_TIMEOUT, trustStoreCacheSeconds);
    if (handles_->share != nullptr) curl_easy_setopt(e, CURLOPT_SHARE, handles_->share);
    curl_easy_setopt(e, CURLOPT_SOCKOPTFUNCTION, &Handle::onSocketOpened);
    curl_easy_setopt(e, CURLOPT_SOCKOPTDATA, handle.get());
    curl_easy_setopt(e, CURLOPT_CLOSESOCKETFUNCTION, &Handle::onSocketClosing);
    curl_easy_setopt(e, CURLOPT_CLOSESOCKETDATA, handle.get());
    curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");  // every decoder libcurl has
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(std::max<long long>(1, request.connectTimeout.count())));
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headerList.get());
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Transfer::onHeaderLine);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::onBodyData);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &transfer);

    if (curl_multi_add_handle(multi, e) != CURLM_OK) return fail(K::networkError, "无法开始传输");

    const auto start = Clock::now();
    transfer.lastActivity = start;
    std::uint64_t receivedBytes = handle->receivedBytes();
    const bool speedFloor = request.minBytesPerSecond > 0 && request.speedWindow > milliseconds::zero();
    const std::uint64_t bytesPerWindow = speedFloor ? windowQuota(request.minBytesPerSecond, request.speedWindow) : 0;
    auto windowStart = start;
    std::uint64_t windowStartBytes = 0;
    std::optional<CURLcode> result;
    std::optional<HttpError> clockError;
    while (!result) {
        int running = 0;
        if (const CURLMcode code = curl_multi_perform(multi, &running); code != CURLM_OK) {
            clockError = transfer.error(K::networkError, code == CURLM_OUT_OF_MEMORY
                                                             ? "内存不足"
                                                             : std::string("传输出错：") + curl_multi_strerror(code));
            break;
        }
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            if (message->msg == CURLMSG_DONE) result = message->data.result;
        }
        if (result) break;

        const auto now = Clock::now();
        // Any byte received counts, also one that completes no header line.
        if (const std::uint64_t received = handle->receivedBytes(); received != receivedBytes) {
            receivedBytes = received;
            transfer.lastActivity = now;
        }
        const auto totalLeft = request.totalTimeout - std::chrono::duration_cast<milliseconds>(now - start);
        const auto idleLeft =
            request.idleTimeout - std::chrono::duration_cast<milliseconds>(now - transfer.lastActivity);
        if (totalLeft <= milliseconds::zero()) {
            clockError = transfer.error(K::totalTimedOut, {}, request.totalTimeout.count());
            break;
        }
        if (idleLeft <= milliseconds::zero()) {
            clockError = transfer.error(K::idleTimedOut, {}, request.idleTimeout.count());
            break;
        }
        if (handler.shouldStop && !transfer.callSafely([&] { return !handler.shouldStop(); })) break;
        auto wait = std::min(totalLeft, idleLeft);
        if (speedFloor) {
            if (now - windowStart >= request.speedWindow) {
                if (transfer.deliveredBytes - windowStartBytes < bytesPerWindow) {
                    clockError = transfer.error(
                        K::tooSlow, {},
                        static_cast<std::int64_t>(std::min<std::uint64_t>(request.minBytesPerSecond, INT64_MAX)));
                    break;
                }
                windowStart = now;
                windowStartBytes = transfer.deliveredBytes;
            }
            wait = std::min(wait, request.speedWindow - std::chrono::duration_cast<milliseconds>(now - windowStart));
        }
        // A caller that may stop us is asked often, even while nothing arrives.
        const auto longestWait = handler.shouldStop ? milliseconds(100) : milliseconds(1000);
        wait = std::clamp(wait, milliseconds(1), longestWait);
        curl_multi_poll(multi, nullptr, 0, static_cast<int>(wait.count()), nullptr);
    }

    curl_multi_remove_handle(multi, e);
    if (transfer.callbackException) std::rethrow_exception(transfer.callbackException);
    if (clockError) return unexpected(std::move(*clockError));
    if (transfer.abortError) return unexpected(std::move(*transfer.abortError));
    if (*result != CURLE_OK) return unexpected(mapCurlError(transfer, *result, errorBuffer));
    if (!transfer.headDelivered && !transfer.deliverHead()) {
        if (transfer.callbackException) std::rethrow_exception(transfer.callbackException);
        return unexpected(std::move(*transfer.abortError));
    }
    return std::move(transfer.head);
}

std::shared_ptr<HttpClient> sharedHttpClient() {
    static const std::shared_ptr<HttpClient> client = std::make_shared<CurlHttpClient>();
    return client;
}

}  // namespace orvane::platform
