#include "core/models/audit_entry.hpp"

#include "core/json/json_document.hpp"

#include "core/text/uuid.hpp"

namespace orvane {

AuditEntry AuditEntry::make(std::string action, std::string targetId, std::string summary, bool succeeded) {
    return AuditEntry{text::makeUUIDString(), currentTimestamp(), std::move(action), std::move(targetId),
                      std::move(summary), succeeded};
}

std::size_t hashValue(const AuditEntry& v) {
    return hashFields(v.id, v.timestamp, v.action, v.targetId, v.summary, v.succeeded);
}

namespace json {

AuditEntry JsonCodec<AuditEntry>::decode(const Json& value, const Path& path) {
    ObjectReader r(value, path);
    AuditEntry e;
    e.id = r.string("id");
    e.timestamp = r.date("timestamp");
    e.action = r.string("action");
    e.targetId = r.string("targetId");
    e.summary = r.string("summary");
    e.succeeded = r.boolean("succeeded");
    return e;
}

Json JsonCodec<AuditEntry>::encode(const AuditEntry& v) {
    ObjectWriter w;
    w.set("id", v.id);
    w.set("timestamp", v.timestamp);
    w.set("action", v.action);
    w.set("targetId", v.targetId);
    w.set("summary", v.summary);
    w.set("succeeded", v.succeeded);
    return w.take();
}

AuditLog JsonCodec<AuditLog>::decode(const Json& value, const Path& path) {
    return readArrayOf<AuditEntry>(value, path);
}
Json JsonCodec<AuditLog>::encode(const AuditLog& value) { return encodeArray(value); }

}  // namespace json
}  // namespace orvane
