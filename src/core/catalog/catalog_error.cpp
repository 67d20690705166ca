/*
 * Builds the warning text from the kind and the fields that kind uses; a transport failure passes
 * its detail on unchanged, without the address.
 */
#include "core/catalog/catalog_error.hpp"

namespace orvane {

std::string CatalogError::description() const {
    switch (kind) {
        case Kind::invalidURL: return "无效的软件源地址：" + address;
        case Kind::httpStatus: return "请求失败（HTTP " + std::to_string(statusCode) + "）：" + address;
        case Kind::insecureURL: return "网络软件源须使用 HTTPS（只有本机地址可用 HTTP）：" + address;
        case Kind::transport: return detail;
        case Kind::fileUnreadable: return "无法读取软件源文件：" + address + "（" + detail + "）";
        case Kind::decoding: return "数据格式无效：" + detail;
        case Kind::outOfMemory: return "内存不足，无法读取软件源：" + address;
    }
    // Reached only if kind holds a value outside its enumerators.
    return detail;
}

}  // namespace orvane
