#include "core/base/system_error_text.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <ios>

namespace orvane {
namespace {

TEST(SystemErrorText, TheNumbersAUserMeetsReadInChinese) {
    const struct {
        int number;
        const char* text;
    } cases[] = {
        {ENOSPC, "磁盘空间不足"},
        {EDQUOT, "超出磁盘配额"},
        {EACCES, "没有访问权限"},
        {EPERM, "操作不被允许"},
        {EROFS, "文件系统是只读的"},
        {EISDIR, "目标是一个文件夹"},
        {ENOTDIR, "路径中有一项不是文件夹"},
        {ENOENT, "文件或文件夹不存在"},
        {EEXIST, "文件已存在"},
        {ENOTEMPTY, "文件夹不是空的"},
        {EBUSY, "文件或设备正被占用"},
        {EIO, "读写设备时出错"},
        {EMFILE, "打开的文件过多"},
        {ENAMETOOLONG, "文件名过长"},
        {EXDEV, "不能跨文件系统移动"},
        {ETIMEDOUT, "连接超时"},
        {ECONNREFUSED, "连接被拒绝"},
        {EHOSTUNREACH, "无法访问该主机"},
        {ENETUNREACH, "网络不可达"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(systemErrorText(c.number), c.text) << c.number;
        // However the number arrives: a plain code, the system's category, a file-system exception.
        EXPECT_EQ(errorCodeText(std::error_code(c.number, std::generic_category())), c.text) << c.number;
        EXPECT_EQ(errorCodeText(std::error_code(c.number, std::system_category())), c.text) << c.number;
        const std::filesystem::filesystem_error thrown("x", std::error_code(c.number, std::generic_category()));
        EXPECT_EQ(errorCodeText(thrown.code()), c.text) << c.number;
    }
    EXPECT_EQ(errorCodeText(std::make_error_code(std::errc::read_only_file_system)), "文件系统是只读的");
}

TEST(SystemErrorText, OtherNumbersAndCategoriesKeepTheirOwnText) {
    EXPECT_EQ(systemErrorText(EDOM), std::generic_category().message(EDOM));
    EXPECT_FALSE(systemErrorText(EDOM).empty());
    EXPECT_EQ(systemErrorText(999999), std::generic_category().message(999999));
    const std::error_code stream = std::make_error_code(std::io_errc::stream);
    EXPECT_EQ(errorCodeText(stream), stream.message());
}

}  // namespace
}  // namespace orvane
