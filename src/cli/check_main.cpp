// A short check of the built core and the data directory: where it lies and
// whether each of its documents can be read. Reads only; writes nothing.
#include <cstdio>
#include <filesystem>

#include "core/storage/atomic_file_store.hpp"

namespace {

template <class T>
void report(const orvane::AtomicFileStore& store, const std::filesystem::path& url) {
    auto read = store.readJSON<T>(url);
    const std::string name = url.filename().string();
    if (!read) {
        std::printf("  %s：无法读取（%s）\n", name.c_str(), read.error().description().c_str());
    } else if (!read->has_value()) {
        std::printf("  %s：不存在\n", name.c_str());
    } else {
        std::printf("  %s：正常\n", name.c_str());
    }
}

}  // namespace

int main() {
    std::printf("Orvane Tools %s\n", ORVANE_VERSION);
    auto store = orvane::AtomicFileStore::makeDefault();
    if (!store) {
        std::fprintf(stderr, "%s\n", store.error().c_str());
        return 1;
    }
    std::error_code ec;
    const bool exists = std::filesystem::is_directory(store->baseDirectory(), ec);
    std::printf("数据目录：%s（%s）\n", store->baseDirectory().c_str(), exists ? "已存在" : "尚未创建");
    report<orvane::AppPreferences>(*store, store->preferencesURL());
    report<orvane::BackupIndex>(*store, store->backupIndexURL());
    report<orvane::AuditLog>(*store, store->auditLogURL());
    auto preferences = store->loadPreferences();
    std::printf("软件源：%zu 个，每款工具保留备份：%lld 份\n", preferences.sources.size(),
                static_cast<long long>(preferences.maxBackupsPerTool));
    return 0;
}
