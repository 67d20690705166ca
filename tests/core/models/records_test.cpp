// CodeSignState, InstalledAppRecord, LocalWorkspaceProject, TaskPhase, ToolTaskProgress.
#include <gtest/gtest.h>

#include <functional>

#include "core/json/json_document.hpp"
#include "core/models/installed_app_record.hpp"
#include "core/models/managed_tool.hpp"
#include "core/models/task_progress.hpp"
#include "core/models/workspace_project.hpp"

namespace orvane {
namespace {

using Doc = nlohmann::json;

// The raw value is the stored form and the label is display text. The enumerator unsigned_ has the
// raw value "unsigned", which is a C++ keyword and cannot be an identifier.
TEST(CodeSignState, RawValuesAndLabels) {
    const struct {
        CodeSignState state;
        const char* raw;
        const char* label;
    } table[] = {
        {CodeSignState::developerID, "developerID", "Developer ID 已签名"},
        {CodeSignState::adHoc, "adHoc", "本地 Ad-Hoc 签名"},
        {CodeSignState::unsigned_, "unsigned", "未签名"},
        {CodeSignState::invalid, "invalid", "签名异常"},
        {CodeSignState::unknown, "unknown", "未知"},
    };
    for (const auto& row : table) {
        EXPECT_EQ(row.state.rawValue(), row.raw);
        EXPECT_EQ(row.state.labelZh(), row.label);
        EXPECT_EQ(CodeSignState::fromRawValue(row.raw), row.state);
        // Dumping a Doc built from the raw value adds the JSON quotes, so the whole document is a
        // single string rather than an object.
        auto read = json::decodeDocument<CodeSignState>(Doc(row.raw).dump());
        ASSERT_TRUE(read.hasValue()) << row.raw;
        EXPECT_EQ(*read, row.state);
    }
    // Matching is exact. Different case, a leading space, the enumerator spelling unsigned_ and an
    // empty string are all rejected, and unrecognised text does not fall back to the unknown
    // state.
    for (const char* raw : {"Unknown", "developerId", "adhoc", "unsigned_", " invalid", ""}) {
        EXPECT_FALSE(CodeSignState::fromRawValue(raw).has_value()) << raw;
        EXPECT_FALSE(json::decodeDocument<CodeSignState>(Doc(raw).dump()).hasValue()) << raw;
    }
    // A number is refused too, so a state cannot be read from its position in the enumeration.
    EXPECT_FALSE(json::decodeDocument<CodeSignState>("0").hasValue());
}

// Fills in all thirteen fields, including the five optional ones. The key counts in the JSON test
// depend on that, so a field added to the record has to be set here as well.
InstalledAppRecord fullRecord() {
    InstalledAppRecord r;
    r.bundleId = "com.orvane.PixelBoard";
    r.bundleURL = "/Applications/Pixel Board.app";
    r.appBundleName = "Pixel Board.app";
    r.displayNameZh = "像素画板";
    r.displayNameEn = "Pixel Board";
    r.version = "1.2.0";
    r.build = "120";
    r.isRunning = true;
    r.processIdentifier = 4242;
    r.sizeBytes = 123456789;
    r.signState = CodeSignState::developerID;
    r.signingAuthority = "Developer ID Application: Orvane";
    r.modifiedAt = text::parseISO8601("2025-03-01T08:00:00Z");
    return r;
}

TEST(InstalledAppRecord, DefaultsIdentityAndEquality) {
    InstalledAppRecord bare;
    bare.bundleId = "com.orvane.Bare";
    EXPECT_EQ(bare.id(), "com.orvane.Bare");
    // The five optional fields must start out empty, which the JSON test relies on telling apart
    // from a set value such as an empty string.
    EXPECT_FALSE(bare.displayNameZh || bare.build || bare.processIdentifier || bare.signingAuthority || bare.modifiedAt);

    // Each change starts from a fresh copy of base, so a mismatch points at one field. The process
    // identifier is both altered and cleared, because an absent value must differ from a present
    // one.
    const InstalledAppRecord base = fullRecord();
    const std::vector<std::function<void(InstalledAppRecord&)>> changes = {
        [](InstalledAppRecord& r) { r.isRunning = false; },
        [](InstalledAppRecord& r) { r.processIdentifier = 4243; },
        [](InstalledAppRecord& r) { r.processIdentifier.reset(); },
        [](InstalledAppRecord& r) { r.bundleURL = "/Applications/Pixel Board 2.app"; },
        [](InstalledAppRecord& r) { r.modifiedAt = *r.modifiedAt + std::chrono::seconds(1); },
        [](InstalledAppRecord& r) { r.signState = CodeSignState::adHoc; },
        [](InstalledAppRecord& r) { r.displayNameZh = ""; },
        [](InstalledAppRecord& r) { r.sizeBytes = 0; },
    };
    for (std::size_t i = 0; i < changes.size(); ++i) {
        InstalledAppRecord changed = base;
        changes[i](changed);
        EXPECT_NE(changed, base) << i;
        EXPECT_NE(hashValue(changed), hashValue(base)) << i;
    }
    EXPECT_EQ(fullRecord(), base);
    // Two records built separately must hash the same, so the hash has to come from the contents
    // and not from object identity.
    EXPECT_EQ(hashValue(fullRecord()), hashValue(base));
}

// Paths that differ only in repeated slashes compare equal, so their hashes must match too.
// Hashing the raw path text would break that rule, and unordered containers could then hold two
// equal records.
TEST(InstalledAppRecord, EqualPathsHashAlike) {
    InstalledAppRecord a = fullRecord();
    InstalledAppRecord b = fullRecord();
    a.bundleURL = "/Applications/Tools/Pixel Board.app";
    b.bundleURL = "/Applications//Tools///Pixel Board.app";
    ASSERT_EQ(a, b);
    EXPECT_EQ(hashValue(a), hashValue(b));

    // The tool contains the record, so its own hash has to follow the same rule. Copying ta first
    // makes the path spelling the sole difference between the two.
    ManagedTool ta;
    ta.id = "pixel-board";
    ta.installed = a;
    ManagedTool tb = ta;
    tb.installed = b;
    // Stops here if the tools differ, since matching hashes are required only of equal values.
    ASSERT_EQ(ta, tb);
    EXPECT_EQ(hashValue(ta), hashValue(tb));
}

TEST(InstalledAppRecord, JsonFormRoundTripsAndLeavesOutAbsentOptionals) {
    for (bool withOptionals : {true, false}) {
        InstalledAppRecord r = fullRecord();
        if (!withOptionals) {
            r.displayNameZh.reset();
            r.build.reset();
            r.processIdentifier.reset();
            r.signingAuthority.reset();
            r.modifiedAt.reset();
        }
        auto bytes = json::encodeDocument(r);
        ASSERT_TRUE(bytes.hasValue());
        const Doc out = Doc::parse(*bytes);
        // Absent optionals are left out rather than written as null: 13 fields minus the 5 cleared
        // above leaves 8 keys.
        EXPECT_EQ(out.size(), withOptionals ? 13u : 8u);
        EXPECT_EQ(out["bundleURL"], "/Applications/Pixel Board.app");
        auto back = json::decodeDocument<InstalledAppRecord>(*bytes);
        ASSERT_TRUE(back.hasValue()) << back.error().description();
        EXPECT_EQ(*back, r);
    }
    auto bytes = json::encodeDocument(fullRecord());
    ASSERT_TRUE(bytes.hasValue());
    // Each pair spoils one key of an otherwise valid record. 2147483648 is one above the largest
    // signed 32-bit integer, so a process identifier of that size must be refused rather than
    // narrowed. A null is not accepted for the required isRunning, and a time with fractional
    // seconds is rejected.
    for (const auto& [key, value] : {std::pair<const char*, Doc>{"processIdentifier", 2147483648LL},
                                     {"processIdentifier", 1.5}, {"signState", "Unknown"}, {"isRunning", nullptr},
                                     {"sizeBytes", "1"}, {"modifiedAt", "2025-03-01T08:00:00.1Z"}}) {
        // Parsed anew for each pair, so an earlier bad value cannot be what makes a later case
        // fail.
        Doc doc = Doc::parse(*bytes);
        doc[key] = value;
        EXPECT_FALSE(json::decodeDocument<InstalledAppRecord>(doc.dump()).hasValue()) << key << " " << value.dump();
    }
}

TEST(LocalWorkspaceProject, EqualityAndJsonForm) {
    LocalWorkspaceProject p;
    p.id = "pixel-board";
    p.rootPath = "/src/PixelBoard";
    p.folderName = "PixelBoard";
    p.displayNameEn = "Pixel Board";
    p.buildScriptPath = "/src/PixelBoard/scripts/build-app.sh";
    p.gitBranch = "main";
    p.gitDirtyCount = 2;
    // Ten optional fields are deliberately left unset, which is what the key count further down
    // checks.
    EXPECT_FALSE(p.bundleId || p.appBundleName || p.displayNameZh || p.tagline || p.declaredVersion ||
                 p.dmgScriptPath || p.iconPath || p.builtAppPath || p.gitLastCommit || p.gitRemoteURL);

    LocalWorkspaceProject dirtier = p;
    dirtier.gitDirtyCount = 3;
    EXPECT_NE(dirtier, p);
    EXPECT_NE(hashValue(dirtier), hashValue(p));

    auto bytes = json::encodeDocument(p);
    ASSERT_TRUE(bytes.hasValue());
    const Doc out = Doc::parse(*bytes);
    // Exactly the seven fields assigned above appear, and the unset optionals have no key at all.
    EXPECT_EQ(out.size(), 7u);
    EXPECT_FALSE(out.contains("tagline"));
    auto back = json::decodeDocument<LocalWorkspaceProject>(*bytes);
    ASSERT_TRUE(back.hasValue()) << back.error().description();
    EXPECT_EQ(*back, p);

    // Works on a copy, so the fractional case below starts from the complete document and fails
    // for its own reason.
    Doc missing = out;
    missing.erase("buildScriptPath");
    EXPECT_FALSE(json::decodeDocument<LocalWorkspaceProject>(missing.dump()).hasValue());
    Doc fractional = out;
    // A fractional count must fail the read instead of being cut down to 2.
    fractional["gitDirtyCount"] = 2.5;
    EXPECT_FALSE(json::decodeDocument<LocalWorkspaceProject>(fractional.dump()).hasValue());
}

// Here the raw value is the Chinese label itself, unlike CodeSignState, where the two are
// separate. Rewording a label therefore also changes what fromRawValue accepts.
TEST(TaskPhase, TheTenLabelsAndNothingElse) {
    const struct {
        TaskPhase phase;
        const char* label;
    } table[] = {
        {TaskPhase::preparing, "准备中"},   {TaskPhase::downloading, "下载中"}, {TaskPhase::verifying, "校验签名"},
        {TaskPhase::extracting, "解包中"},  {TaskPhase::building, "本地编译中"}, {TaskPhase::backingUp, "备份旧版"},
        {TaskPhase::installing, "原子替换中"}, {TaskPhase::rollingBack, "回滚中"}, {TaskPhase::completed, "已完成"},
        {TaskPhase::failed, "失败"},
    };
    for (const auto& row : table) {
        EXPECT_EQ(row.phase.rawValue(), row.label);
        EXPECT_EQ(TaskPhase::fromRawValue(row.label), row.phase);
    }
    // A shortened label, surrounding spaces, added punctuation and the enumerator name are all
    // refused, so the lookup neither trims nor matches prefixes.
    for (const char* raw : {"下载", " 下载中", "下载中 ", "downloading", "", "已完成。"}) {
        EXPECT_FALSE(TaskPhase::fromRawValue(raw).has_value()) << raw;
    }
}

TEST(ToolTaskProgress, IdentityIsTheKeyAndEveryFieldCountsForEquality) {
    ToolTaskProgress a{"pixel-board", "像素画板", TaskPhase::downloading, std::nullopt, "正在下载", {}};
    // Progress moves on while the id stays the same, which lets a later state be matched to the
    // earlier one for the same task.
    ToolTaskProgress later = a;
    later.phase = TaskPhase::installing;
    later.fraction = 0.9;
    EXPECT_EQ(later.id(), a.id());

    // A fraction of 0.0 means a known start, while an empty one means no figure is given. They
    // must differ in both equality and hash, so an empty fraction cannot be treated as zero.
    ToolTaskProgress zero = a;
    zero.fraction = 0.0;
    EXPECT_NE(zero, a);
    EXPECT_NE(hashValue(zero), hashValue(a));

    const std::vector<std::function<void(ToolTaskProgress&)>> changes = {
        [](ToolTaskProgress& p) { p.toolId = "com.orvane.PixelBoard"; },
        [](ToolTaskProgress& p) { p.toolName = "Pixel Board.app"; },
        [](ToolTaskProgress& p) { p.phase = TaskPhase::verifying; },
        [](ToolTaskProgress& p) { p.message = ""; },
        [](ToolTaskProgress& p) { p.logLines.push_back("$ swift build"); },
    };
    // Covers the remaining fields one at a time, each on its own copy of a. Even an added log line
    // must make the value unequal and change its hash.
    for (std::size_t i = 0; i < changes.size(); ++i) {
        ToolTaskProgress changed = a;
        changes[i](changed);
        EXPECT_NE(changed, a) << i;
        EXPECT_NE(hashValue(changed), hashValue(a)) << i;
    }
}

}  // namespace
}  // namespace orvane
