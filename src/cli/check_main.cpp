// A short check of the built core and the data directory.
#include <cstdio>
#include <filesystem>

#include "core/platform/data_directory.hpp"

int main() {
    std::printf("Orvane Tools %s\n", ORVANE_VERSION);
    auto dir = orvane::platform::defaultDataDirectory();
    if (!dir) {
        std::fprintf(stderr, "%s\n", dir.error().c_str());
        return 1;
    }
    std::error_code ec;
    bool exists = std::filesystem::is_directory(*dir, ec);
    std::printf("数据目录：%s（%s）\n", dir->c_str(), exists ? "已存在" : "尚未创建");
    return 0;
}
