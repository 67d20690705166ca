/*
 * Checks that the backup index and the audit log decode strictly, write back what they hold and
 * compare by content. Most tests start from a valid document built as a plain nlohmann tree,
 * change it if needed, dump it to text and pass that to the decoder, so expectations do not depend
 * on the project's own writer. Mutation pairs one such change with a label, which lets a single
 * loop run a whole list of bad documents. A single bad entry must fail the whole document, not
 * just drop out.
 */
#include <gtest/gtest.h>

#include <functional>

#include "core/json/json_document.hpp"
#include "core/models/audit_entry.hpp"
#include "core/models/backup_index.hpp"

namespace orvane {
namespace {

using Doc = nlohmann::json;
using json_pointer = Doc::json_pointer;

// The two snapshots differ where tests need it: the first has a build, while the second has none
// and gives its date with an offset. Callers get their own tree and may change it freely.
Doc validIndex() {
    return Doc::parse(R"({
      "schemaVersion": 1,
      "metadata": {"note": "kept"},
      "snapshots": [
        {"id": "5B1F0C8E-0000-4000-8000-000000000001", "bundleId": "com.orvane.PixelBoard",
         "appBundleName": "Pixel Board.app", "version": "1.2.0", "build": "120",
         "createdAt": "2025-03-01T08:00:00Z",
         "backupPath": "/home/u/.local/share/OrvaneTools/Backups/com.orvane.PixelBoard/1/Pixel Board.app",
         "sourceLabel": "更新前备份", "sizeBytes": 2048},
        {"id": "5B1F0C8E-0000-4000-8000-000000000002", "bundleId": "com.orvane.Other",
         "appBundleName": "Other.app", "version": "0.9", "createdAt": "2025-02-01T08:00:00+08:00",
         "backupPath": "/b/Other.app", "sourceLabel": "回滚前备份", "sizeBytes": 0}
      ]
    })");
}

// The second entry holds values that could be mistaken for missing or invalid ones: an unfamiliar
// action, an empty summary and false.
Doc validLog() {
    return Doc::parse(R"([
      {"id": "A", "timestamp": "2025-03-01T08:00:00Z", "action": "install", "targetId": "pixel",
       "summary": "已安装 像素画板 1.2.0", "succeeded": true},
      {"id": "B", "timestamp": "2025-02-28T08:00:00Z", "action": "someFutureAction", "targetId": "all",
       "summary": "", "succeeded": false}
    ])");
}

// Splits the pointer into parent and last token: /snapshots/0/id erases "id" from /snapshots/0.
// Erasing by name works on objects only, so array elements cannot be removed this way. A missing
// parent throws, but a missing key is passed over silently.
void removeAt(Doc& doc, const std::string& pointer) {
    json_pointer p(pointer);
    doc.at(p.parent_pointer()).erase(p.back());
}

struct Mutation {
    std::string what;
    std::function<void(Doc&)> apply;
};
// The lambda runs after this function has returned, so it holds its own copy of the pointer text.
Mutation removed(std::string pointer) {
    return {pointer, [pointer](Doc& d) { removeAt(d, pointer); }};
}
// Overwrites whatever the pointer names, including a whole array element as in /snapshots/1. The
// label includes the value, since several mutations share a pointer.
Mutation set(std::string pointer, Doc value) {
    return {pointer + " = " + value.dump(), [pointer, value](Doc& d) { d[json_pointer(pointer)] = value; }};
}

TEST(BackupIndex, ReadsAndKeepsOrderBuildAbsentOrNullAlike) {
    auto index = json::decodeDocument<BackupIndex>(validIndex().dump());
    ASSERT_TRUE(index.hasValue()) << index.error().description();
    ASSERT_EQ(index->snapshots.size(), 2u);
    EXPECT_EQ(index->snapshots[0].build, "120");
    EXPECT_EQ(index->snapshots[0].sizeBytes, 2048);
    EXPECT_EQ(index->snapshots[1].build, std::nullopt);
    // 08:00 at +08:00 is midnight UTC, so the offset is applied and not kept.
    EXPECT_EQ(index->snapshots[1].createdAt, text::parseISO8601("2025-02-01T00:00:00Z"));
    EXPECT_EQ(index->metadata.at("note"), JSONValue::string("kept"));

    // A null build must equal an absent one, and unknown keys at either level must leave no trace
    // in the decoded value.
    Doc withNull = validIndex();
    withNull["snapshots"][1]["build"] = nullptr;
    withNull["snapshots"][1]["futureKey"] = 1;
    withNull["futureKey"] = "x";
    auto same = json::decodeDocument<BackupIndex>(withNull.dump());
    ASSERT_TRUE(same.hasValue());
    EXPECT_EQ(*same, *index);
}

TEST(BackupIndex, OneBadSnapshotOrMissingKeyMakesTheWholeIndexUnreadable) {
    // build is missing from the removals because it is optional, but as the number 120 it still
    // fails: optional does not mean any type. A null snapshots or metadata is refused too,
    // although an empty list or object would be valid.
    const std::vector<Mutation> mutations = {
        removed("/schemaVersion"), removed("/snapshots"), removed("/metadata"), set("/metadata", nullptr),
        set("/snapshots", nullptr), set("/schemaVersion", "1"), set("/snapshots", Doc::object()),
        removed("/snapshots/1/sizeBytes"), removed("/snapshots/0/id"), removed("/snapshots/0/bundleId"),
        removed("/snapshots/0/appBundleName"), removed("/snapshots/0/version"), removed("/snapshots/0/createdAt"),
        removed("/snapshots/0/backupPath"), removed("/snapshots/0/sourceLabel"),
        set("/snapshots/1/createdAt", "2025-02-01"), set("/snapshots/1/createdAt", "2025-02-01T08:00:00.123Z"),
        set("/snapshots/1/createdAt", "not a date"), set("/snapshots/0/sizeBytes", 1.5),
        set("/snapshots/0/sizeBytes", "2048"), set("/snapshots/0/build", 120), set("/snapshots/1", nullptr),
        set("/snapshots/1", "snapshot"),
    };
    for (const Mutation& m : mutations) {
        // A fresh document for each mutation keeps an earlier change from causing a later failure.
        Doc doc = validIndex();
        m.apply(doc);
        EXPECT_FALSE(json::decodeDocument<BackupIndex>(doc.dump()).hasValue()) << m.what;
    }
    EXPECT_FALSE(json::decodeDocument<BackupIndex>("[]").hasValue());
}

TEST(BackupIndex, WritesAllKeysLeavesOutAbsentBuildAndRoundTrips) {
    auto index = json::decodeDocument<BackupIndex>(validIndex().dump());
    ASSERT_TRUE(index.hasValue());
    index->schemaVersion = 4;  // written back as read, never raised
    auto bytes = json::encodeDocument(*index);
    ASSERT_TRUE(bytes.hasValue());
    const Doc out = Doc::parse(*bytes);
    EXPECT_EQ(out["schemaVersion"], 4);
    EXPECT_FALSE(out["snapshots"][1].contains("build"));
    EXPECT_EQ(out["snapshots"][0]["build"], "120");
    EXPECT_EQ(out["snapshots"][1]["createdAt"], "2025-02-01T00:00:00Z");
    // Searches the raw bytes, because parsing would turn an escaped slash back into a plain one
    // and hide the difference.
    EXPECT_NE(bytes->find("\"/b/Other.app\""), std::string::npos);
    auto back = json::decodeDocument<BackupIndex>(*bytes);
    ASSERT_TRUE(back.hasValue());
    EXPECT_EQ(*back, *index);

    auto empty = json::encodeDocument(BackupIndex::empty());
    ASSERT_TRUE(empty.hasValue());
    // Comparing parsed trees leaves indentation and key order out of the check.
    EXPECT_EQ(Doc::parse(*empty), Doc::parse(R"({"schemaVersion": 1, "snapshots": [], "metadata": {}})"));
}

TEST(RollbackSnapshot, EveryFieldCountsForEqualityAndAbsentBuildIsNotEmpty) {
    auto index = json::decodeDocument<BackupIndex>(validIndex().dump());
    ASSERT_TRUE(index.hasValue());
    // The second snapshot is used because it has no build; setting build to "" below must
    // therefore count as a change.
    const RollbackSnapshot base = index->snapshots[1];
    const std::vector<std::function<void(RollbackSnapshot&)>> changes = {
        [](RollbackSnapshot& s) { s.id += "x"; },          [](RollbackSnapshot& s) { s.bundleId += "x"; },
        [](RollbackSnapshot& s) { s.appBundleName += "x"; }, [](RollbackSnapshot& s) { s.version += "x"; },
        [](RollbackSnapshot& s) { s.build = ""; },          [](RollbackSnapshot& s) { s.createdAt += std::chrono::seconds(1); },
        [](RollbackSnapshot& s) { s.backupPath += "x"; },   [](RollbackSnapshot& s) { s.sourceLabel += "x"; },
        [](RollbackSnapshot& s) { s.sizeBytes += 1; },
    };
    for (std::size_t i = 0; i < changes.size(); ++i) {
        RollbackSnapshot changed = base;
        changes[i](changed);
        EXPECT_NE(changed, base) << i;
        // Unequal values may share a hash in general, so this asks more than equality does: a
        // change to one field has to show in the hash.
        EXPECT_NE(hashValue(changed), hashValue(base)) << i;
    }
}

TEST(AuditLog, ReadsFreeActionNamesAndRejectsTheWholeLogForOneBadEntry) {
    auto log = json::decodeDocument<AuditLog>(validLog().dump());
    ASSERT_TRUE(log.hasValue()) << log.error().description();
    ASSERT_EQ(log->size(), 2u);
    EXPECT_EQ((*log)[0].summary, "已安装 像素画板 1.2.0");
    EXPECT_TRUE((*log)[0].succeeded);
    EXPECT_EQ((*log)[1].action, "someFutureAction");
    EXPECT_EQ((*log)[1].summary, "");

    // Booleans are not converted: null, "false" and 0 are all refused for succeeded. Removals are
    // spread over both entries, so a bad second entry after a good first one also fails the log.
    const std::vector<Mutation> mutations = {
        removed("/1/succeeded"), removed("/0/summary"), removed("/0/id"), removed("/0/timestamp"),
        removed("/0/action"), removed("/1/targetId"), set("/1/succeeded", nullptr), set("/1/succeeded", "false"),
        set("/1/succeeded", 0), set("/0/timestamp", "2025-03-01T08:00:00.5Z"), set("/0/timestamp", 1740816000),
        set("/0/action", nullptr), set("/1", "entry"), set("/0/summary", Doc::array()),
    };
    for (const Mutation& m : mutations) {
        Doc doc = validLog();
        m.apply(doc);
        EXPECT_FALSE(json::decodeDocument<AuditLog>(doc.dump()).hasValue()) << m.what;
    }
    // The log is a bare array at the top level; an object around it is refused, and so is a string
    // that merely contains [].
    for (const char* doc : {R"({"entries": []})", "{}", "null", "\"[]\""}) {
        EXPECT_FALSE(json::decodeDocument<AuditLog>(doc).hasValue()) << doc;
    }
    auto empty = json::decodeDocument<AuditLog>("[]");
    ASSERT_TRUE(empty.hasValue());
    EXPECT_TRUE(empty->empty());
}

TEST(AuditLog, WritesAllSixKeysInOrderOfTheListAndRoundTrips) {
    auto log = json::decodeDocument<AuditLog>(validLog().dump());
    ASSERT_TRUE(log.hasValue());
    auto bytes = json::encodeDocument(*log);
    ASSERT_TRUE(bytes.hasValue());
    const Doc out = Doc::parse(*bytes);
    ASSERT_TRUE(out.is_array());
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0]["id"], "A");
    // Empty and false values are written out, not skipped as defaults; this entry has both and
    // still shows six keys.
    EXPECT_EQ(out[1].size(), 6u);
    EXPECT_EQ(out[1]["summary"], "");
    EXPECT_EQ(out[1]["succeeded"], false);
    auto back = json::decodeDocument<AuditLog>(*bytes);
    ASSERT_TRUE(back.hasValue());
    EXPECT_EQ(*back, *log);
}

TEST(AuditEntry, MakeStampsNowWithAFreshUpperCaseId) {
    // Taken on both sides of the calls, so the stamp can be checked without a fixed clock. The
    // bounds are inclusive because the clock may not advance in between.
    const Timestamp before = currentTimestamp();
    const AuditEntry a = AuditEntry::make("rollback", "com.orvane.PixelBoard", "已回滚", true);
    const AuditEntry b = AuditEntry::make("rollback", "com.orvane.PixelBoard", "已回滚", true);
    const Timestamp after = currentTimestamp();
    EXPECT_NE(a.id, b.id);
    // 36 characters fit 32 digits and four hyphens, as in the snapshot ids above. The next check
    // only rules out lower-case a to f.
    EXPECT_EQ(a.id.size(), 36u);
    EXPECT_EQ(a.id.find_first_of("abcdef"), std::string::npos);
    EXPECT_GE(a.timestamp, before);
    EXPECT_LE(a.timestamp, after);
    EXPECT_EQ(a.action, "rollback");
    EXPECT_TRUE(a.succeeded);
    // Both entries come from the same arguments and may share a timestamp, so the id alone must
    // keep them apart.
    EXPECT_NE(a, b);
    // The copy keeps id and timestamp, which leaves succeeded as the only difference.
    AuditEntry c = a;
    c.succeeded = false;
    EXPECT_NE(c, a);
    EXPECT_NE(hashValue(c), hashValue(a));
}

}  // namespace
}  // namespace orvane
