#pragma once
// Why one catalog source (or one release document) could not be read. The
// description is what a warning line shows after "<source name>：".

#include <string>

namespace orvane {

struct CatalogError {
    enum class Kind {
        invalidURL,      // the address forms no http, https or file address
        httpStatus,      // the server answered outside 200-299
        insecureURL,     // plain http to a host that is not loopback
        transport,       // the request failed on the way (detail: the HTTP layer's description)
        fileUnreadable,  // a file source could not be read (address: the path; detail: why)
        decoding,        // the document does not decode (detail: the JSON layer's description)
        outOfMemory,     // reading the source ran out of memory
    };

    Kind kind = Kind::invalidURL;
    std::string address;  // the trimmed source address, or the file's path
    int statusCode = 0;   // httpStatus only
    std::string detail;

    static CatalogError invalidURL(std::string address) { return {Kind::invalidURL, std::move(address), 0, {}}; }
    static CatalogError httpStatus(int code, std::string address) {
        return {Kind::httpStatus, std::move(address), code, {}};
    }

    // "无效的软件源地址：<address>", "请求失败（HTTP 404）：<address>", …
    std::string description() const;

    friend bool operator==(const CatalogError&, const CatalogError&) = default;
};

}  // namespace orvane
