#include "core/platform/http/http_client.hpp"

#include <algorithm>

namespace orvane::platform {
namespace {

bool equalsIgnoringASCIICase(std::string_view a, std::string_view b) {
    // Working on unsigned values keeps bytes above ASCII from going negative; they must match
    // exactly, whatever the locale.
    auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
    // The sizes are compared first because `std::equal` reads as many characters from `b` as `a`
    // holds.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) {
               return lower(static_cast<unsigned char>(x)) == lower(static_cast<unsigned char>(y));
           });
}

// "12 秒", "0.25 秒".
std::string secondsText(std::int64_t milliseconds) {
    std::string text = std::to_string(milliseconds / 1000);
    if (const auto fraction = milliseconds % 1000; fraction != 0) {
        // Adding 1000 keeps the leading zeros: 50 ms gives "1050", then "050", then "05", so the
        // text reads "0.05".
        std::string digits = std::to_string(1000 + fraction).substr(1);
        while (!digits.empty() && digits.back() == '0') digits.pop_back();
        text += "." + digits;
    }
    return text + " 秒";
}

// "16 MiB" for whole mebibytes, else the plain byte count.
std::string bytesText(std::int64_t bytes) {
    constexpr std::int64_t mebibyte = 1024 * 1024;
    // Zero is a multiple too, but is kept out so that it reads as plain bytes; 1536 also stays in
    // bytes.
    if (bytes > 0 && bytes % mebibyte == 0) return std::to_string(bytes / mebibyte) + " MiB";
    return std::to_string(bytes) + " 字节";
}

std::string withDetail(std::string text, const std::string& detail) {
    if (!detail.empty()) text += "（" + detail + "）";
    return text;
}

}  // namespace

std::optional<std::string> HttpResponseHead::header(std::string_view name) const {
    for (const auto& h : headers) {
        if (equalsIgnoringASCIICase(h.name, name)) return h.value;
    }
    return std::nullopt;
}

std::string HttpError::description() const {
    using K = Kind;
    switch (kind) {
        case K::invalidURL:
            return "无效的地址：" + url;
        case K::unsupportedScheme:
            return "不支持的地址协议（网络地址只能使用 HTTPS 或 HTTP）：" + url;
        case K::insecureURL:
            return "只有本机地址和带 SHA-256 摘要的下载可以使用 HTTP，其他地址须使用 HTTPS：" + url;
        case K::insecureRedirect:
            return withDetail("已拒绝重定向到非 HTTPS 地址：" + url, detail);
        case K::tooManyRedirects:
            return "重定向次数过多：" + url;
        case K::hostNotFound:
            return "找不到服务器：" + url;
        case K::cannotConnect:
            return withDetail("无法连接到服务器：" + url, detail);
        case K::connectTimedOut:
            return "连接服务器超时（" + secondsText(limit) + "）：" + url;
        case K::idleTimedOut:
            return "请求超时（" + secondsText(limit) + "内没有收到数据）：" + url;
        case K::totalTimedOut:
            return "请求超过总时长上限（" + secondsText(limit) + "）：" + url;
        case K::tooSlow:
            return "下载速度过慢，已中止：" + url;
        case K::untrustedCertificate:
            return withDetail("服务器证书无法验证：" + url, detail);
        case K::tlsFailure:
            return withDetail("无法建立安全连接：" + url, detail);
        case K::bodyTooLarge:
            return "响应内容超过上限（" + bytesText(limit) + "）：" + url;
        case K::truncated:
            return "连接中断，响应内容不完整：" + url;
        case K::badResponse:
            return withDetail("服务器响应无效：" + url, detail);
        case K::cancelled:
            return "请求已取消：" + url;
        case K::networkError:
            break;
    }
    return withDetail("网络错误：" + url, detail);
}

Expected<HttpResponse, HttpError> HttpClient::get(const HttpRequest& request) {
    std::string body;
    HttpStreamHandler collect;
    collect.onResponse = [](const HttpResponseHead&) { return true; };
    // `body` is captured by reference, which holds because the callbacks run during `stream`,
    // while this frame is alive.
    collect.onBody = [&body](std::string_view chunk) {
        body.append(chunk);
        return true;
    };
    auto head = stream(request, collect);
    // Whatever part of the body had arrived is dropped with the failure; a 404, by contrast, comes
    // back as a normal response.
    if (!head) return unexpected(std::move(head).error());
    return HttpResponse{std::move(head.value()), std::move(body)};
}

}  // namespace orvane::platform
