#pragma once
// One line of "audit-log.json" (a JSON array, newest first, capped by the appender).

#include <string>
#include <vector>

#include "core/base/hashing.hpp"
#include "core/json/json_codec.hpp"
#include "core/json/json_stream.hpp"
#include "core/text/iso8601.hpp"

namespace orvane {

struct AuditEntry {
    std::string id;  // a fresh UUID text
    Timestamp timestamp{};
    std::string action;  // "install", "updateAll", "rollback", "uninstall", "devBuild", "clearBackups", "idleAutoQuit"
    std::string targetId;
    std::string summary;
    bool succeeded = false;

    // An entry with a fresh id, stamped now.
    static AuditEntry make(std::string action, std::string targetId, std::string summary, bool succeeded);

    friend bool operator==(const AuditEntry&, const AuditEntry&) = default;
};

using AuditLog = std::vector<AuditEntry>;

std::size_t hashValue(const AuditEntry& v);

namespace json {
template <>
struct JsonCodec<AuditEntry> {
    static Json encode(const AuditEntry& value);
};
template <>
struct JsonCodec<AuditLog> {
    static Json encode(const AuditLog& value);
};
template <>
struct StreamCodec<AuditEntry> : RecordCodec<AuditEntry> {
    static const FieldTable<AuditEntry>& fields();
};
}  // namespace json

}  // namespace orvane

ORVANE_STD_HASH(orvane::AuditEntry);
