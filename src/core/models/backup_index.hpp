#pragma once
// "backups-index.json": every kept backup of a replaced app bundle, newest first.
// Read strictly: one bad snapshot makes the whole index unreadable.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/models/json_value.hpp"
#include "core/text/iso8601.hpp"

namespace orvane {

struct RollbackSnapshot {
    std::string id;  // a fresh UUID text, made when the backup is taken
    std::string bundleId;
    std::string appBundleName;
    std::string version;
    std::optional<std::string> build;
    Timestamp createdAt{};
    std::string backupPath;
    std::string sourceLabel;  // why the backup was taken (Chinese)
    std::int64_t sizeBytes = 0;

    friend bool operator==(const RollbackSnapshot&, const RollbackSnapshot&) = default;
};

struct BackupIndex {
    static constexpr std::int64_t currentSchemaVersion = 1;

    std::int64_t schemaVersion = currentSchemaVersion;
    std::vector<RollbackSnapshot> snapshots;  // newest first
    JSONObject metadata;

    // Stands for a missing or unreadable index.
    static BackupIndex empty() { return BackupIndex{}; }

    friend bool operator==(const BackupIndex&, const BackupIndex&) = default;
};

std::size_t hashValue(const RollbackSnapshot& v);
std::size_t hashValue(const BackupIndex& v);

namespace json {
template <>
struct JsonCodec<RollbackSnapshot> {
    static RollbackSnapshot decode(const Json& value, const Path& path);
    static Json encode(const RollbackSnapshot& value);
};
template <>
struct JsonCodec<BackupIndex> {
    static BackupIndex decode(const Json& value, const Path& path);
    static Json encode(const BackupIndex& value);
};
}  // namespace json

}  // namespace orvane

ORVANE_STD_HASH(orvane::RollbackSnapshot);
ORVANE_STD_HASH(orvane::BackupIndex);
