#include "core/base/system_error_text.hpp"

#include <cerrno>
#include <cstring>

namespace orvane {

std::string systemErrorText(int errorNumber) {
    switch (errorNumber) {
        case ENOSPC:
            return "磁盘空间不足";
        case EDQUOT:
            return "超出磁盘配额";
        case EACCES:
            return "没有访问权限";
        case EPERM:
            return "操作不被允许";
        case EROFS:
            return "文件系统是只读的";
        case EISDIR:
            return "目标是一个文件夹";
        case ENOTDIR:
            return "路径中有一项不是文件夹";
        case ENOENT:
            return "文件或文件夹不存在";
        case EEXIST:
            return "文件已存在";
        case ENOTEMPTY:
            return "文件夹不是空的";
        case EBUSY:
            return "文件或设备正被占用";
        case EIO:
            return "读写设备时出错";
        case EMFILE:
            return "打开的文件过多";
        case ENAMETOOLONG:
            return "文件名过长";
        case EXDEV:
            return "不能跨文件系统移动";
        case ELOOP:
            return "符号链接层数过多";
        case EFBIG:
            return "文件过大";
        case ENOMEM:
            return "内存不足";
        case ENOTSUP:
            return "不支持该操作";
        case ETIMEDOUT:
            return "连接超时";
        case ECONNREFUSED:
            return "连接被拒绝";
        case ECONNRESET:
            return "连接被对方重置";
        case EHOSTUNREACH:
            return "无法访问该主机";
        case ENETUNREACH:
            return "网络不可达";
        default:
            break;
    }
    // Thread-safe, unlike strerror.
    return std::generic_category().message(errorNumber);
}

std::string errorCodeText(const std::error_code& code) {
    if (code.category() == std::generic_category() || code.category() == std::system_category()) {
        return systemErrorText(code.value());
    }
    return code.message();
}

}  // namespace orvane
