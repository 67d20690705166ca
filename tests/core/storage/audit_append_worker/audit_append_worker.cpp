// Started several times at once by the multi-process audit test: waits until
// the file "go" appears beside the data directory, so the appends really
// overlap, then appends <count> entries "<tag>-0" ... to the audit log.
//   audit_append_worker <data directory> <tag> <count>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "core/storage/atomic_file_store.hpp"

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    namespace fs = std::filesystem;
    const fs::path dir(argv[1]);
    const std::string tag(argv[2]);
    const int count = std::atoi(argv[3]);
    const orvane::AtomicFileStore store{dir};
    const fs::path go = dir.parent_path() / "go";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);  // never orphaned for long
    while (!fs::exists(go) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (int i = 0; i < count; ++i) {
        orvane::AuditEntry entry;
        entry.id = tag + "-" + std::to_string(i);
        entry.timestamp = orvane::Timestamp{std::chrono::seconds{1740816000}};
        entry.action = "install";
        entry.targetId = "pixel";
        entry.summary = "已完成";
        entry.succeeded = true;
        store.appendAudit(entry, 100000);
    }
    return 0;
}
