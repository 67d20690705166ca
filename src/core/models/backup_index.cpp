/*
 * Hashes backup snapshots and their index, and converts both to and from a JSON tree. Decoding an
 * index reads its snapshots through the same namespace's snapshot codec type, and encoding mirrors
 * it key by key. Each decode and encode pair has to agree on key names, or a written index could
 * not be read back.
 */
#include "core/models/backup_index.hpp"

#include "core/json/json_document.hpp"


namespace orvane {

// Takes in the same members that the defaulted operator== compares, so equal snapshots hash alike.
// A new member belongs here too.
std::size_t hashValue(const RollbackSnapshot& v) {
    return hashFields(v.id, v.bundleId, v.appBundleName, v.version, v.build, v.createdAt, v.backupPath, v.sourceLabel,
                      v.sizeBytes);
}

std::size_t hashValue(const BackupIndex& v) { return hashFields(v.schemaVersion, v.snapshots, v.metadata); }

namespace json {

RollbackSnapshot JsonCodec<RollbackSnapshot>::decode(const Json& value, const Path& path) {
    ObjectReader r(value, path);
    RollbackSnapshot s;
    s.id = r.string("id");
    s.bundleId = r.string("bundleId");
    s.appBundleName = r.string("appBundleName");
    s.version = r.string("version");
    // The one optional member of a snapshot, hence the different reader call.
    s.build = r.optionalString("build");
    s.createdAt = r.date("createdAt");
    s.backupPath = r.string("backupPath");
    s.sourceLabel = r.string("sourceLabel");
    s.sizeBytes = r.int64("sizeBytes");
    return s;
}

Json JsonCodec<RollbackSnapshot>::encode(const RollbackSnapshot& v) {
    ObjectWriter w;
    w.set("id", v.id);
    w.set("bundleId", v.bundleId);
    w.set("appBundleName", v.appBundleName);
    w.set("version", v.version);
    w.set("build", v.build);
    w.set("createdAt", v.createdAt);
    w.set("backupPath", v.backupPath);
    w.set("sourceLabel", v.sourceLabel);
    w.set("sizeBytes", v.sizeBytes);
    return w.take();
}

BackupIndex JsonCodec<BackupIndex>::decode(const Json& value, const Path& path) {
    ObjectReader r(value, path);
    BackupIndex index;
    // Kept as read: a file holding 2 gives 2, not currentSchemaVersion.
    index.schemaVersion = r.int64("schemaVersion");
    // The element reader is passed as a function, and required applies it to the value under the
    // key.
    index.snapshots = r.required("snapshots", readArrayOf<RollbackSnapshot>);
    index.metadata = r.required("metadata", readMapOf<JSONValue>);
    return index;
}

Json JsonCodec<BackupIndex>::encode(const BackupIndex& v) {
    ObjectWriter w;
    w.set("schemaVersion", v.schemaVersion);
    w.set("snapshots", encodeArray(v.snapshots));
    w.set("metadata", encodeMap(v.metadata));
    return w.take();
}

}  // namespace json
}  // namespace orvane
