// Writes the seed inputs of every fuzz target into <folder>/<target>/, from
// the fixtures the tests use: records encoded by the real writers, zips by the
// archive writer, signed Mach-O images, CMS signatures and seals by the
// code-signature fixture. Run by scripts/fuzz --seeds; the output is kept in
// tests/fuzz/corpus.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "core/catalog/builtin_catalog.hpp"
#include "core/installer/install_journal.hpp"
#include "core/json/json_document.hpp"
#include "core/models/audit_entry.hpp"
#include "core/models/backup_index.hpp"
#include "core/models/catalog.hpp"
#include "core/models/preferences.hpp"
#include "support/archive/archive_writer.hpp"
#include "support/code_signature_fixture.hpp"
#include "support/plist_fixture.hpp"
#include "support/temp_dir.hpp"
#include "support/tool_fixtures.hpp"

using namespace orvane;
using namespace orvane::testing;
namespace fs = std::filesystem;

namespace {

// Set by main before any group of seeds runs; seed() builds its paths below it.
fs::path out;

// Creates the target's folder on demand and replaces a file of the same name. Seeds that are no
// longer generated stay on disk, since nothing here clears the folder.
void seed(const std::string& target, const std::string& name, std::string_view bytes) {
    fs::create_directories(out / target);
    std::ofstream file(out / target / name, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

template <class T>
std::string encoded(const T& value) {
    auto bytes = json::encodeDocument(value);
    // main does not catch this, so a record the writer refuses ends the run before its seed is
    // written.
    if (!bytes) throw std::runtime_error("encode");
    return *bytes;
}

// The text must be a valid date, because the result is dereferenced untested. Fixed dates instead
// of the clock keep the seeds from changing with each run.
Timestamp at(const char* text) { return *text::parseISO8601(text); }

// Seeds for the targets that read JSON records. Most pass through the real encoders and so follow
// the models when these change; the raw literals spell out by hand forms such as an offset date, a
// null or a missing key.
void documents() {
    ToolCatalog official = BuiltinCatalog::makeOfficialSeed();
    official.updatedAt = at("2025-03-01T08:00:00Z");
    seed("catalog_document", "official.json", encoded(official));
    ToolCatalog small;
    small.sourceId = "local";
    small.name = "本地";
    small.updatedAt = at("2025-03-01T08:00:00Z");
    ToolManifest tool = makeManifest("clip", "com.example.Clip", "剪贴板");
    ReleaseChannelInfo release;
    release.version = "1.2.0-beta.1";
    release.minMacOS = "14.0";
    release.arch = {"arm64"};
    release.downloadURL = "https://example.com/Clip.zip";
    release.archiveType = ArchiveType::zip;
    // Has the length of a SHA-256 in hex, 64 digits, but is the digest of no particular file.
    release.sha256 = std::string(64, 'a');
    release.sizeBytes = 1024;
    release.publishedAt = at("2025-02-01T00:00:00Z");
    tool.channels["beta"] = release;
    tool.metadata["nested"] = JSONValue::array({JSONValue::number(2.5), JSONValue::null(), JSONValue::boolean(true)});
    small.tools.push_back(tool);
    small.metadata["k"] = JSONValue::string("v");
    seed("catalog_document", "small.json", encoded(small));
    // 08:00 at +08:00 is midnight UTC, so the canonical text of this instant is
    // 2025-03-01T00:00:00Z and differs from the input.
    seed("catalog_document", "offset-date.json",
         R"({"schemaVersion":2,"sourceId":"s","name":"n","updatedAt":"2025-03-01T08:00:00+08:00","tools":[],"metadata":{}})");

    // The assets differ in architecture, file type and scheme. The last is plain http, which the
    // target does not accept as the address of a release.
    seed("release_document", "release.json", R"({"tag_name":"v1.4.0","body":"notes","published_at":"2025-01-02T03:04:05Z",
"assets":[{"name":"Tool-x86_64.zip","size":10,"browser_download_url":"https://example.com/x.zip"},
{"name":"Tool-arm64.dmg","size":20,"browser_download_url":"https://example.com/a.dmg"},
{"name":"Tool.zip","size":30,"browser_download_url":"http://example.com/plain.zip"}]})");
    // Leaves nothing to choose, so the target expects no release from it.
    seed("release_document", "no-assets.json", R"({"tag_name":"1.0","body":null,"published_at":null,"assets":[]})");

    seed("preferences", "defaults.json", encoded(AppPreferences::defaults()));
    AppPreferences custom = AppPreferences::defaults();
    custom.toolChannels.insert_or_assign("clip", ReleaseChannel::beta);
    custom.toolIdleAutoQuitMinutes["clip"] = 5;
    custom.pinnedToolIds = {"clip"};
    custom.workspacePaths = {"~/Projects"};
    custom.metadata["x"] = JSONValue::number(1);
    seed("preferences", "custom.json", encoded(custom));
    // Three keys, one of them null, exercise the key-by-key reading of an incomplete record.
    seed("preferences", "partial.json", R"({"maxBackupsPerTool":5,"sources":null,"toolChannels":{"a":"beta"}})");

    BackupIndex index;
    index.snapshots.push_back(makeSnapshot("A1", "com.example.Clip", "1.0.0"));
    RollbackSnapshot built = makeSnapshot("B2", "com.example.Note", "2.0.0");
    built.build = "45";
    index.snapshots.push_back(built);
    seed("backup_index", "two.json", encoded(index));
    seed("backup_index", "empty.json", encoded(BackupIndex::empty()));

    AuditLog log;
    log.push_back(AuditEntry{"E1", at("2025-03-01T08:00:00Z"), "install", "clip", "已安装 剪贴板 1.2.0", true});
    log.push_back(AuditEntry{"E2", at("2025-03-01T09:00:00Z"), "rollback", "clip", "回滚失败", false});
    seed("audit_log", "two.json", encoded(log));

    TempDir cache;
    auto journal = installer::InstallJournal::create(cache.path(), "SEED");
    // Three states of one entry, each copied from the one before: paths alone, then device, inode,
    // snapshot and backup limit, then a pruned path as well.
    installer::JournalEntry first{"/a/.Clip.app.stage-1", "/a/Clip.app", std::nullopt, std::nullopt, std::nullopt,
                                  std::nullopt, {}};
    installer::JournalEntry second = first;
    second.stageDevice = 2049;
    second.stageInode = 12345;
    second.snapshot = index.snapshots[0];
    second.maxBackups = 3;
    installer::JournalEntry third = second;
    third.prunedPaths = {index.snapshots[1].backupPath};
    journal->append(first);
    journal->append(second);
    journal->append(third);
    // Read before discard(), which deletes the file.
    std::string lines = readFile(journal->path());
    seed("install_journal", "three.journal", lines);
    // Adds a fourth line cut inside its value and without a line feed, as a run killed while
    // writing would leave it. Only the three complete lines may be read.
    seed("install_journal", "torn.journal", lines + R"({"stagePath":"/a/.C)");
    journal->discard();
}

void texts() {
    // Cases around the signed 64-bit range. "5.0" and "1e17" name whole numbers, and "-0" is zero;
    // "2.50" and "1e-400" are fractions. The third is the smallest value that fits, the fourth is
    // one above the largest, and the 30-digit one is far outside.
    const char* numbers[] = {"5.0", "1e17", "-9223372036854775808", "9223372036854775808", "1e-400", "2.50",
                             "123456789012345678901234567890", "-0"};
    int i = 0;
    // The name carries the position in the list, so a number inserted in the middle renames the
    // seeds after it.
    for (const char* n : numbers) seed("json_reader", "number-" + std::to_string(i++), n);
    // Well-formed JSON 600 levels deep, which leaves the nesting bound as the only ground to
    // refuse it.
    seed("json_reader", "nested.json", std::string(600, '[') + std::string(600, ']'));
    seed("json_reader", "mixed.json", R"({"a":[1,2.5,"\u00e9\ud83d\ude00",true,null,{"b":{}}],"c":"x\/y"})");

    seed("semantic_version", "ordered", "1.2.3\nv1.2.3-beta.2\n2.0.0+45");
    seed("semantic_version", "identifiers", "1.0.0-alpha\n1.0.0-alpha.1\n1.0.0-01");
    seed("semantic_version", "blank", " \u00a0V3\n3.0.0\n3");

    seed("iso8601", "utc", "2025-03-01T08:00:00Z");
    // Crosses a leap day: adding 5:30 gives 2024-03-01T05:29:59Z.
    seed("iso8601", "offset", "2024-02-29T23:59:59-05:30");

    seed("strings_file", "plain.strings", "/* c */ \"CFBundleName\" = \"剪贴板\";\nCFBundleDisplayName = 'A \\\"b\\\"';\n");
    // The doubled backslashes reach the file as single ones, so the reader itself meets a \U
    // escape and an octal one, 101 being "A".
    seed("strings_file", "braces.strings", "{ key; \"u\" = \"\\U00e9\\101\"; // x\n}");
    seed("strings_file", "lenient.strings", "CFBundleName = \"A\" garbage \"X\"=\"y\"");
    std::string utf16 = "\xff\xfe";
    // Little-endian UTF-16 after its byte order mark: each ASCII character is followed by a zero
    // byte. The braces build a string of two characters; parentheses would take c as a repeat
    // count.
    for (char c : std::string("\"a\" = \"b\";")) utf16 += std::string{c, '\0'};
    seed("strings_file", "utf16.strings", utf16);

    seed("url", "https", "https://Example.COM:8443/a%20b/../c?q=1#f");
    // The loopback address as one decimal number, 127 * 2^24 + 1.
    seed("url", "loopback", "http://2130706433/x");
    seed("url", "ipv6", "http://[::ffff:127.0.0.1]/");
    // %2F is an escaped slash, which belongs to a path segment and does not divide it.
    seed("url", "file", "file://localhost/tmp/a%2Fb");

    seed("deep_link", "open", "orvane-tools://open/clip");
    seed("deep_link", "discover", "orvane-tools://discover?from=%E5%89%AA");
    seed("deep_link", "update-all", "ORVANE-TOOLS://update-all");
    seed("deep_link", "install", "orvane-tools://install/a%00b");

    // The literal is split after \x1e because a hex escape takes in all hex digits that follow,
    // and "abc1234" begins with some. The empty second part is a clean status.
    seed("git_output", "clean", "main\n\x1e\x1e" "abc1234 初始提交\n\x1e" "git@example.com:a/b.git\n\x1e" "line 1\r\nline 2\n");
    // The third answer is a failed run and the fourth is empty. The build output ends in 0xFF, a
    // byte that never occurs in UTF-8.
    seed("git_output", "dirty", " M a\n?? b\n\x1e M x\n\x1e!fatal\x1e\x1e\xe5\x89\xaa\xff\n");

    // Built by count, since a "\0" literal would convert to an empty string. It separates the
    // arguments in these seeds.
    const std::string nul(1, '\0');
    seed("cli_arguments", "install", "install");
    seed("cli_arguments", "empty-operand", "install" + nul);
    seed("cli_arguments", "rollback-two", "rollback" + nul + "a" + nul + "b");
    seed("cli_arguments", "dev", "dev" + nul + "frob");
    seed("cli_arguments", "list", "list" + nul + "--installed" + nul + "--bogus");
    seed("cli_arguments", "quit", "quit" + nul + "--all" + nul + "x");

    // Each line holds a kind letter, a path and, after a tab, a file's content or a link's target.
    seed("archive_entries", "bundle", "dTool.app\ndTool.app/Contents\nfTool.app/Contents/Info.plist\t<plist/>\n"
                                      "lTool.app/Contents/Current\tInfo.plist\nhTool.app/copy\tTool.app/Contents/Info.plist\n");
    // Paths that climb out of the folder, an absolute one, and a file placed beneath a link that
    // leads outside.
    seed("archive_entries", "hostile", "f../escape\tx\nf/abs\tx\nlout\t../../beside\nfout/through\tx\nlup\t..\n"
                                       "f__MACOSX/._x\tx\nd./.\n");
}

void binaries() {
    seed("property_list", "info.xml", serialisePlist(textDictionary({{"CFBundleIdentifier", "com.example.Clip"},
                                                                     {"CFBundleShortVersionString", "1.2.0"}}), false));
    seed("property_list", "info.bplist", serialisePlist(textDictionary({{"CFBundleName", "剪贴板"},
                                                                        {"CFBundleVersion", "45"}}), true));
    // Holds a number and a nested dictionary next to a text; the target's round trip covers only
    // lists made of texts.
    plist_t mixed = textDictionary({{"a", "b"}});
    plist_dict_set_item(mixed, "n", plist_new_uint(7));
    plist_t inner = plist_new_dict();
    plist_dict_set_item(inner, "k", plist_new_string("v"));
    // The outer dictionary takes ownership of inner, so inner is not freed here.
    plist_dict_set_item(mixed, "d", inner);
    seed("property_list", "mixed.bplist", serialisePlist(mixed, true));

    TempDir tree;
    fs::create_directories(tree / "Tool.app/Contents/MacOS");
    writeFile(tree / "Tool.app/Contents/Info.plist", "<plist/>");
    writeFile(tree / "Tool.app/Contents/MacOS/Tool", "#!/bin/sh\n");
    // The target is relative to the link's own folder, so it resolves to Contents/MacOS/Tool.
    fs::create_symlink("MacOS/Tool", tree / "Tool.app/Contents/Link");
    const fs::path zip = tree / "bundle.zip";
    writeZip(zip, entriesOfTree(tree / "Tool.app", "Tool.app"));
    seed("archive_zip", "bundle.zip", readFile(zip));
    // Overwrites the same zip, so the first one had to be read into its seed before this.
    writeZip(zip, {ArchiveEntry::file("../escape", "x"), ArchiveEntry::symlink("link", "/etc"),
                   ArchiveEntry::file("link/through", "x"), ArchiveEntry::hardlink("h", "../escape"),
                   ArchiveEntry::file("__MACOSX/._a", "x")});
    seed("archive_zip", "hostile.zip", readFile(zip));

    seed("code_resources_seal", "bundle.xml", sealOf(tree / "Tool.app/Contents", {}));
    // Written by hand to hold a path that climbs out, one with an empty segment, and a hash that
    // decodes to three bytes where a SHA-256 has 32.
    seed("code_resources_seal", "hostile.xml",
         R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict><key>files2</key><dict>)"
         R"(<key>../up</key><dict><key>hash2</key><data>AAAA</data></dict>)"
         R"(<key>a//b</key><dict><key>symlink</key><string>x</string><key>optional</key><true/></dict>)"
         R"(</dict></dict></plist>)");

    TestIdentity identity("Developer ID Application: Example (TEAM123456)");
    SignRecipe adhoc;
    SignRecipe signedBy;
    // The recipe, and the copy made from it below, keep a pointer to identity, which must outlive
    // both.
    signedBy.identity = &identity;
    signedBy.infoPlist = "<plist/>";
    SignRecipe both = signedBy;
    both.sha1WithAlternate = true;
    const std::string body(5000, 'c');
    // A null recipe leaves the image unsigned.
    seed("mach_o", "unsigned", machOImage({Slice{kCpuArm64, body}}, nullptr));
    seed("mach_o", "adhoc", machOImage({Slice{kCpuArm64, body}}, &adhoc));
    seed("mach_o", "signed", machOImage({Slice{kCpuArm64, body}}, &signedBy));
    // Both slices share one recipe but differ in processor and length.
    seed("mach_o", "universal", machOImage({Slice{kCpuX86_64, body}, Slice{kCpuArm64, "short"}}, &both));

    const std::string content = "code directory bytes";
    const std::string der = identity.sign({SignedDirectory{content, EVP_sha1()}});
    // The seed's layout is the signature's length in two bytes, high byte first, then the
    // signature and the content it signs. A length of 300 becomes 0x01 0x2C; two bytes hold at
    // most 65535.
    std::string framed;
    framed += static_cast<char>(der.size() >> 8);
    framed += static_cast<char>(der.size() & 0xFF);
    seed("cms", "signed", framed + der + content);
    // The explicit size of 6 is needed because the literal begins with a zero byte, where a C
    // string would end. The length prefix says 4, matching the four bytes after it.
    seed("cms", "garbage", std::string("\x00\x04\x30\x82\x00\x00", 6) + content);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: orvane_fuzz_seeds <corpus folder>\n";
        return 2;
    }
    out = argv[1];
    documents();
    texts();
    binaries();
    return 0;
}
