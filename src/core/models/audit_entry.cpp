/*
 * Builds audit entries, hashes them and gives them their JSON form. Reading goes through the field
 * table and writing through encode, so a key renamed in one must be renamed in the other.
 */
#include "core/models/audit_entry.hpp"

#include "core/json/json_document.hpp"

#include "core/text/uuid.hpp"

namespace orvane {

AuditEntry AuditEntry::make(std::string action, std::string targetId, std::string summary, bool succeeded) {
    // Positional initialisation follows the member order of the struct. Swapping two of the string
    // members there would still compile but put texts under the wrong names.
    return AuditEntry{text::makeUUIDString(), currentTimestamp(), std::move(action), std::move(targetId),
                      std::move(summary), succeeded};
}

std::size_t hashValue(const AuditEntry& v) {
    return hashFields(v.id, v.timestamp, v.action, v.targetId, v.summary, v.succeeded);
}

namespace json {

const FieldTable<AuditEntry>& StreamCodec<AuditEntry>::fields() {
    using E = AuditEntry;
    // Built once, on the first call, then shared by reference.
    static const FieldTable<E> table{
        field<&E::id>("id"),
        field<&E::timestamp>("timestamp"),
        field<&E::action>("action"),
        field<&E::targetId>("targetId"),
        field<&E::summary>("summary"),
        field<&E::succeeded>("succeeded"),
    };
    return table;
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

Json JsonCodec<AuditLog>::encode(const AuditLog& value) { return encodeArray(value); }

}  // namespace json
}  // namespace orvane
