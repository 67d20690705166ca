#include "core/catalog/catalog_loader.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "catalog_fixtures.hpp"
#include "core/catalog/builtin_catalog.hpp"
#include "support/temp_dir.hpp"

namespace orvane {
namespace {

using testing::catalogDocument;
using testing::idsOf;
using testing::makeManifest;
using testing::makeRelease;
using testing::source;
using Doc = nlohmann::json;

// The fixture base puts server, client and loader within direct reach of the test bodies.
// GoogleTest builds a new object for each test, so served paths, request counts and files do not
// carry over. The leading "::" is needed because plain "testing" means orvane::testing in this
// namespace.
class CatalogLoaderTest : public ::testing::Test, protected testing::LoaderFixture {
protected:
    testing::TempDir dir;

    std::string fileURL(const std::filesystem::path& path) const { return "file://" + path.string(); }
};

TEST_F(CatalogLoaderTest, WithoutSourcesTheBuiltinToolsComeSortedAndQuiet) {
    // The disabled source points at the live server, so the empty request list below proves that
    // it was skipped and not merely fetched in vain.
    const auto result = loader.loadCatalogs({source("停用", server.url("/off.json"), false)}, true, false);
    // The seed lists pintra first, so this order shows that the result is sorted even when nothing
    // is merged.
    EXPECT_EQ(idsOf(result.manifests), (std::vector<std::string>{"fennic", "pintra"}));
    EXPECT_TRUE(result.warnings.empty());
    EXPECT_TRUE(server.requests().empty());

    // No sources and no built-in tools is an ordinary empty result, not an error.
    const auto nothing = loader.loadCatalogs({}, false, false);
    EXPECT_TRUE(nothing.manifests.empty());
    EXPECT_TRUE(nothing.warnings.empty());
}

TEST_F(CatalogLoaderTest, WarningsFollowTheSourceOrderWithTheirExactTexts) {
    server.serve("/good.json", catalogDocument({makeManifest("extra", "com.example.extra")}));
    server.serve("/broken.json", "{\"schemaVersion\": 1,", 200);
    server.serve("/fail.json", "oops", 500, "text/plain");
    const std::string missing = server.url("/missing.json");
    const std::string failing = server.url("/fail.json");

    const auto result = loader.loadCatalogs(
        {
            source("空白", "  \t "),
            source("停用", server.url("/good-but-off.json"), false),
            source("缺失", missing),
            source("明文", "http://catalog.example/catalog.json"),
            source("其他协议", "ftp://127.0.0.1/catalog.json"),
            source("相对路径", "catalog.json"),
            source("好", server.url("/good.json")),
            source("坏文档", server.url("/broken.json")),
            source("服务错误", " \n" + failing + " \n"),
        },
        true, false);

    ASSERT_EQ(result.warnings.size(), 7u);
    EXPECT_EQ(result.warnings[0], "空白：无效的软件源地址：");
    EXPECT_EQ(result.warnings[1], "缺失：请求失败（HTTP 404）：" + missing);
    EXPECT_EQ(result.warnings[2],
              "明文：网络软件源须使用 HTTPS（只有本机地址可用 HTTP）：http://catalog.example/catalog.json");
    EXPECT_EQ(result.warnings[3], "其他协议：无效的软件源地址：ftp://127.0.0.1/catalog.json");
    EXPECT_EQ(result.warnings[4], "相对路径：无效的软件源地址：catalog.json");
    EXPECT_EQ(result.warnings[5], "坏文档：数据格式无效：数据不是有效的 JSON：内容意外结束（第 1 行第 21 列）");
    EXPECT_EQ(result.warnings[6], "服务错误：请求失败（HTTP 500）：" + failing);

    EXPECT_EQ(idsOf(result.manifests), (std::vector<std::string>{"extra", "fennic", "pintra"}));
    EXPECT_EQ(server.requestCount("/good-but-off.json"), 0u);
    EXPECT_EQ(server.requestCount("/good.json"), 1u);
    EXPECT_EQ(server.requests().front().header("User-Agent"), "OrvaneTools/0.1");
}

TEST_F(CatalogLoaderTest, FileSourcesAreTrimmedAndMustBeSmallRegularFiles) {
    const auto good = dir / "catalog.json";
    testing::writeFile(good, catalogDocument({makeManifest("local", "com.example.local")}));
    const auto fifo = dir / "pipe.json";
    // Opening a pipe for reading normally blocks until a writer appears. No writer exists here, so
    // a loader that opened it that way before looking at the file type would hang.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto big = dir / "big.json";
    // One byte over the limit is the smallest size to refuse. Blanks will do as content because
    // the warning is about the size, not the JSON.
    testing::writeFile(big, std::string(CatalogLoader::kMaxCatalogBytes + 1, ' '));
    std::filesystem::create_directories(dir / "folder.json");

    const auto result = loader.loadCatalogs(
        {
            source("本地", " \t" + fileURL(good) + " \n"),
            source("管道", fileURL(fifo)),
            source("设备", "file:///dev/zero"),
            source("文件夹", fileURL(dir / "folder.json")),
            source("不存在", fileURL(dir / "none.json")),
            source("太大", fileURL(big)),
        },
        false, false);

    EXPECT_EQ(idsOf(result.manifests), std::vector<std::string>{"local"});
    EXPECT_EQ(result.warnings, (std::vector<std::string>{
                                   "管道：无法读取软件源文件：" + fifo.string() + "（不是普通文件）",
                                   "设备：无法读取软件源文件：/dev/zero（不是普通文件）",
                                   "文件夹：无法读取软件源文件：" + (dir / "folder.json").string() + "（不是普通文件）",
                                   "不存在：无法读取软件源文件：" + (dir / "none.json").string() + "（文件不存在）",
                                   "太大：无法读取软件源文件：" + big.string() + "（文件超过 16 MiB 上限）",
                               }));
}

TEST_F(CatalogLoaderTest, BlanksInsideAnAddressAreTakenAsEncodedSpaces) {
    std::filesystem::create_directories(dir / "My Catalogs");
    const auto spaced = dir / "My Catalogs" / "my catalog.json";
    testing::writeFile(spaced, catalogDocument({makeManifest("spaced", "com.example.spaced")}));
    // The same text serves as the route and as the address. A raw blank cannot stand inside the
    // target of an HTTP request line, so it has to be encoded on the way and matched in its
    // decoded form.
    server.serve("/my catalog.json", catalogDocument({makeManifest("served", "com.example.served")}));

    // Blanks at the ends are dropped while those inside are kept as part of the address; the first
    // source has both kinds.
    const auto result = loader.loadCatalogs(
        {source("文件夹", "  " + fileURL(spaced) + " "), source("网络", server.url("/my catalog.json"))}, false, false);
    EXPECT_TRUE(result.warnings.empty()) << ::testing::PrintToString(result.warnings);
    EXPECT_EQ(idsOf(result.manifests), (std::vector<std::string>{"served", "spaced"}));
}

TEST_F(CatalogLoaderTest, StrictDecodingRejectsWholeDocumentsWhileOtherSourcesLoad) {
    const Doc valid = Doc::parse(catalogDocument({makeManifest("ok", "com.example.ok")}));
    ASSERT_TRUE(valid.is_object());
    struct Case {
        const char* name;
        std::function<void(Doc&)> spoil;
    };
    const std::vector<Case> rejected = {
        {"小数秒", [](Doc& d) { d["updatedAt"] = "2025-03-01T08:00:00.5Z"; }},
        {"无时间", [](Doc& d) { d["updatedAt"] = "2025-03-01"; }},
        {"缺扩展名", [](Doc& d) { d["tools"][0].erase("documentExtensions"); }},
        {"元数据为空值", [](Doc& d) { d["tools"][0]["metadata"] = nullptr; }},
        {"版本号是文本", [](Doc& d) { d["schemaVersion"] = "1"; }},
        {"分类大写", [](Doc& d) { d["tools"][0]["category"] = "Utility"; }},
        {"缺英文名", [](Doc& d) { d["tools"][0]["name"].erase("en"); }},
        {"未知包类型",
         [](Doc& d) {
             d["tools"][0]["channels"]["stable"] = Doc::parse(R"({"version":"1","minMacOS":"26.0",
             "arch":["arm64"],"downloadURL":"https://a.example/x.pkg","archiveType":"pkg"})");
         }},
        {"大小非整数",
         [](Doc& d) {
             d["tools"][0]["channels"]["stable"] = Doc::parse(R"({"version":"1","minMacOS":"26.0",
             "arch":["arm64"],"downloadURL":"https://a.example/x.dmg","archiveType":"dmg","sizeBytes":1.5})");
         }},
        {"顶层是数组", [](Doc& d) { d = Doc::array({1}); }},
    };
    const std::vector<Case> accepted = {
        {"新版本号", [](Doc& d) { d["schemaVersion"] = 2; }},
        {"时区偏移", [](Doc& d) { d["updatedAt"] = "2025-03-01T16:00:00+08:00"; }},
        {"未知键", [](Doc& d) { d["tools"][0]["shiny"] = true; }},
        {"其他渠道",
         [](Doc& d) {
             d["tools"][0]["channels"]["nightly"] = Doc::parse(
                 R"({"version":"2","minMacOS":"26.0","arch":[],"downloadURL":"","archiveType":"app","sizeBytes":null})");
         }},
    };

    std::vector<CatalogSourceConfig> sources;
    int n = 0;
    for (const auto* group : {&rejected, &accepted}) {
        for (const auto& c : *group) {
            Doc doc = valid;
            c.spoil(doc);
            if (group == &accepted) {
                // Each accepted variant carries its own tool, so all of them show in the result.
                doc["tools"][0]["bundleId"] = "com.example.ok" + std::to_string(n);
                doc["tools"][0]["id"] = "ok" + std::to_string(n);
            }
            const std::string path = "/doc" + std::to_string(n++) + ".json";
            server.serve(path, doc.dump());
            sources.push_back(source(c.name, server.url(path)));
        }
    }
    const auto result = loader.loadCatalogs(sources, false, false);
    ASSERT_EQ(result.warnings.size(), rejected.size());
    for (std::size_t i = 0; i < rejected.size(); ++i) {
        EXPECT_TRUE(result.warnings[i].starts_with(std::string(rejected[i].name) + "：数据格式无效："))
            << result.warnings[i];
    }
    EXPECT_EQ(result.manifests.size(), accepted.size());
    const auto nightly = std::find_if(result.manifests.begin(), result.manifests.end(),
                                      [](const ToolManifest& m) { return m.channels.count("nightly") == 1; });
    ASSERT_NE(nightly, result.manifests.end());
    EXPECT_FALSE(nightly->channels.at("nightly").sizeBytes);
}

// Needs no server or folder, because merge() is called on the class itself with two manifests in
// memory.
TEST(CatalogMergeTest, TheOverrideWinsExceptWhereTheTableFallsBack) {
    ToolManifest base = makeManifest("old-id", "App.Example.Tool", "旧名", "Old");
    base.homepage = "https://base.example/";
    base.repository = "https://base.example/repo";
    base.githubRepo = "base/tool";
    base.iconSymbol = "star";
    base.iconURL = "https://base.example/i.png";
    base.license = "MIT";
    base.documentExtensions = {"old"};
    base.requiredPermissions = {"accessibility"};
    base.channels = {{"stable", makeRelease("1.0")}, {"beta", makeRelease("1.1b")}};
    base.metadata = {{"from", JSONValue::string("base")}};

    ToolManifest over = makeManifest("new-id", "app.example.tool", "新名", "New");
    over.category = ToolCategory::ai;
    // Channels merge by key rather than as a whole map: {stable 1.0, beta 1.1b} with {beta 2.0b}
    // gives {stable 1.0, beta 2.0b}.
    over.channels = {{"beta", makeRelease("2.0b")}};

    const auto merged = CatalogLoader::merge(base, over);
    EXPECT_EQ(merged.id, "new-id");
    EXPECT_EQ(merged.bundleId, "app.example.tool");
    EXPECT_EQ(merged.name, over.name);
    EXPECT_EQ(merged.tagline, over.tagline);
    EXPECT_EQ(merged.category, ToolCategory::ai);
    EXPECT_EQ(merged.appBundleName, over.appBundleName);
    // Absent in the override clears these...
    EXPECT_FALSE(merged.homepage);
    EXPECT_FALSE(merged.repository);
    EXPECT_FALSE(merged.githubRepo);
    EXPECT_FALSE(merged.iconURL);
    EXPECT_FALSE(merged.license);
    // ...but not these.
    EXPECT_EQ(merged.iconSymbol, "star");
    // An empty list in the override counts as not stated, so an override cannot clear the base's
    // extensions or permissions this way.
    EXPECT_EQ(merged.documentExtensions, std::vector<std::string>{"old"});
    EXPECT_EQ(merged.requiredPermissions, std::vector<std::string>{"accessibility"});
    ASSERT_EQ(merged.channels.size(), 2u);
    EXPECT_EQ(merged.channels.at("stable").version, "1.0");
    EXPECT_EQ(merged.channels.at("beta").version, "2.0b");
    // Metadata is not merged by key: the base's "from" entry is gone although the override has
    // none of its own.
    EXPECT_TRUE(merged.metadata.empty());

    // Present values of the override win everywhere.
    over.iconSymbol = "moon";
    over.documentExtensions = {"new"};
    over.requiredPermissions = {"fullDiskAccess"};
    over.homepage = "https://over.example/";
    const auto second = CatalogLoader::merge(base, over);
    EXPECT_EQ(second.iconSymbol, "moon");
    EXPECT_EQ(second.documentExtensions, std::vector<std::string>{"new"});
    EXPECT_EQ(second.requiredPermissions, std::vector<std::string>{"fullDiskAccess"});
    EXPECT_EQ(second.homepage, "https://over.example/");

    // No channels in the override: the base's stay whole.
    over.channels.clear();
    EXPECT_EQ(CatalogLoader::merge(base, over).channels, base.channels);
}

TEST_F(CatalogLoaderTest, SourcesFoldByBundleIdentifierWhateverItsCase) {
    ToolManifest first = makeManifest("tool", "App.Example.Tool", "工具", "Tool");
    first.iconSymbol = "star";
    first.homepage = "https://first.example/";
    first.channels = {{"stable", makeRelease("1.0")}, {"beta", makeRelease("1.1b")}};
    ToolManifest second = makeManifest("tool-renamed", "app.example.tool", "工具二", "Tool 2");
    second.channels = {{"beta", makeRelease("2.0b")}};
    // A remote entry for a built-in tool, without extensions of its own.
    ToolManifest pintra = makeManifest("pintra", "APP.PINTRA.MAC", "Pintra画板", "Pintra");
    pintra.channels = {{"beta", makeRelease("0.3.0-beta.1")}};
    // One document naming a bundle twice folds it too: the later entry is the override.
    ToolManifest twiceA = makeManifest("twice", "com.example.twice", "两次", "Twice");
    twiceA.license = "MIT";
    ToolManifest twiceB = twiceA;
    twiceB.license = "BSD";

    server.serve("/one.json", catalogDocument({first, pintra}));
    server.serve("/two.json", catalogDocument({second, twiceA, twiceB}));
    const auto result = loader.loadCatalogs(
        {source("一", server.url("/one.json")), source("二", server.url("/two.json"))}, true, false);
    ASSERT_TRUE(result.warnings.empty()) << result.warnings.front();
    ASSERT_EQ(result.manifests.size(), 4u);

    const auto find = [&](const std::string& id) -> const ToolManifest& {
        const auto it = std::find_if(result.manifests.begin(), result.manifests.end(),
                                     [&](const ToolManifest& m) { return m.id == id; });
        if (it == result.manifests.end()) throw std::runtime_error("missing " + id);
        return *it;
    };
    const auto& tool = find("tool-renamed");
    EXPECT_EQ(tool.bundleId, "app.example.tool");
    EXPECT_EQ(tool.iconSymbol, "star");
    EXPECT_FALSE(tool.homepage);
    EXPECT_EQ(tool.channels.at("stable").version, "1.0");
    EXPECT_EQ(tool.channels.at("beta").version, "2.0b");

    const auto seed = BuiltinCatalog::makeOfficialSeed().tools[0];
    const auto& merged = find("pintra");
    EXPECT_EQ(merged.bundleId, "APP.PINTRA.MAC");
    EXPECT_EQ(merged.documentExtensions, seed.documentExtensions);
    EXPECT_EQ(merged.iconSymbol, seed.iconSymbol);
    EXPECT_EQ(merged.channels.at("stable"), seed.channels.at("stable"));
    EXPECT_EQ(merged.channels.at("beta").version, "0.3.0-beta.1");
    EXPECT_FALSE(merged.githubRepo);  // cleared by the override

    EXPECT_EQ(find("twice").license, "BSD");
}

TEST_F(CatalogLoaderTest, SortsByDisplayNameAndKeepsInputOrderForEqualNames) {
    std::vector<ToolManifest> tools = {
        makeManifest("ten", "b.ten", "工具 10"),   makeManifest("zeta", "b.zeta", "", "zeta"),
        makeManifest("two", "b.two", "工具 2"),    makeManifest("alpha", "b.alpha", "", "Alpha"),
        makeManifest("same-1", "b.same1", "同名"), makeManifest("same-2", "b.same2", "同名"),
        makeManifest("same-0", "b.same0", "同名"),
    };
    server.serve("/c.json", catalogDocument(tools));
    const std::vector<std::string> expected = {"alpha", "zeta", "same-1", "same-2", "same-0", "two", "ten"};
    for (int run = 0; run < 3; ++run) {
        const auto result = loader.loadCatalogs({source("c", server.url("/c.json"))}, false, false);
        ASSERT_TRUE(result.warnings.empty());
        const auto ids = idsOf(result.manifests);
        // Latin names before Han ones is the root collation's choice; what
        // matters here is numeric runs, the English fallback and stability.
        const auto pos = [&](const std::string& id) { return std::find(ids.begin(), ids.end(), id) - ids.begin(); };
        EXPECT_LT(pos("alpha"), pos("zeta"));
        EXPECT_LT(pos("two"), pos("ten"));
        EXPECT_LT(pos("same-1"), pos("same-2"));
        EXPECT_LT(pos("same-2"), pos("same-0"));
        EXPECT_EQ(pos("same-2"), pos("same-1") + 1);
        EXPECT_EQ(pos("same-0"), pos("same-2") + 1);
    }
}

TEST_F(CatalogLoaderTest, NetworkCatalogsMayNotHandOutLocalFiles) {
    ToolManifest a = makeManifest("a", "com.example.a");
    // The beta channel keeps the default HTTPS address, so this tool shows that a single release
    // is dropped and not the whole manifest.
    a.channels = {{"stable", makeRelease("1.0", "file:///tmp/evil.dmg")}, {"beta", makeRelease("1.1b")}};
    ToolManifest b = makeManifest("b", "com.example.b");
    // The blank in front and the upper-case scheme must not hide a local address from the check.
    b.channels = {{"stable", makeRelease("1.0", " FILE:///Applications/Other.app")}};
    const std::string document = catalogDocument({a, b});
    server.serve("/c.json", document);
    const auto local = dir / "c.json";
    // The file holds the same text as the served document, so any difference in the results comes
    // from where it was loaded.
    testing::writeFile(local, document);

    const auto remote = loader.loadCatalogs({source("远程", server.url("/c.json"))}, false, false);
    // One warning covers the whole source and names each dropped release by tool id and channel.
    EXPECT_EQ(remote.warnings,
              std::vector<std::string>{"远程：网络软件源不能使用本地文件下载地址，已忽略：a（stable）、b（stable）"});
    ASSERT_EQ(idsOf(remote.manifests), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(remote.manifests[0].channels.size(), 1u);
    EXPECT_EQ(remote.manifests[0].channels.at("beta").version, "1.1b");
    // A tool that loses its only release stays in the list, with no channels.
    EXPECT_TRUE(remote.manifests[1].channels.empty());

    // A file the user picked may point at other files.
    const auto fromFile = loader.loadCatalogs({source("本地", fileURL(local))}, false, false);
    EXPECT_TRUE(fromFile.warnings.empty());
    EXPECT_EQ(fromFile.manifests[0].channels.size(), 2u);
    EXPECT_EQ(fromFile.manifests[1].channels.size(), 1u);

    // Many offenders are counted, not all listed.
    std::vector<ToolManifest> many;
    // Seven is two more than the five releases that the message names. The number at its end is
    // the total, 7, not the remaining 2.
    for (int i = 0; i < 7; ++i) {
        ToolManifest m = makeManifest("t" + std::to_string(i), "com.example.t" + std::to_string(i));
        m.channels = {{"stable", makeRelease("1", "file:///x")}};
        many.push_back(m);
    }
    server.serve("/many.json", catalogDocument(many));
    const auto counted = loader.loadCatalogs({source("多", server.url("/many.json"))}, false, false);
    ASSERT_EQ(counted.warnings.size(), 1u);
    EXPECT_EQ(counted.warnings[0],
              "多：网络软件源不能使用本地文件下载地址，已忽略：t0（stable）、t1（stable）、t2（stable）、t3（stable）、"
              "t4（stable） 等 7 个版本");
}

TEST_F(CatalogLoaderTest, OversizeBodiesFailAfterDecodingToo) {
    // The document is valid JSON and stays so with blanks behind it, so its size is the only
    // reason to refuse it. The padding alone fills the limit, and the document takes it over.
    std::string padded = catalogDocument({});
    padded.append(CatalogLoader::kMaxCatalogBytes, ' ');
    server.serve("/big.json", padded, 200, "application/octet-stream");
    // Blanks compress to a small fraction of their length, so few bytes travel here. The limit has
    // to count the decoded bytes to catch this body.
    server.serveGzip("/bomb.json", padded);
    const auto result = loader.loadCatalogs(
        {source("大", server.url("/big.json")), source("压缩", server.url("/bomb.json"))}, false, false);
    EXPECT_EQ(result.warnings, (std::vector<std::string>{
                                   "大：响应内容超过上限（16 MiB）：" + server.url("/big.json"),
                                   "压缩：响应内容超过上限（16 MiB）：" + server.url("/bomb.json"),
                               }));
}

TEST_F(CatalogLoaderTest, AnErrorStatusIsToldWhateverItsBody) {
    // These bodies are past the limit as well, so two errors compete; the status must be the one
    // reported.
    const std::string huge(CatalogLoader::kMaxCatalogBytes + 1, ' ');
    server.serve("/gone.json", huge, 404, "application/octet-stream");
    const std::string bomb = testing::gzipCompress(huge);
    // The handler is kept by the server, a fixture member that outlives this test body, so it
    // holds a copy of the compressed text and not a reference. It is written by hand to combine a
    // 500 status with a gzip body.
    server.route("/broken.json", [bomb](const httplib::Request&, httplib::Response& response) {
        response.status = 500;
        response.set_header("Content-Encoding", "gzip");
        response.set_content(bomb, "application/octet-stream");
    });
    const std::string gone = server.url("/gone.json");
    const std::string broken = server.url("/broken.json");
    const auto result = loader.loadCatalogs({source("大", gone), source("压缩", broken)}, false, false);
    EXPECT_EQ(result.warnings, (std::vector<std::string>{
                                   "大：请求失败（HTTP 404）：" + gone,
                                   "压缩：请求失败（HTTP 500）：" + broken,
                               }));
}

TEST_F(CatalogLoaderTest, TransportRulesReachTheWarnings) {
    testing::LoopbackServer plain(testing::LoopbackServer::Scheme::http);
    plain.serve("/c.json", catalogDocument({makeManifest("plain", "com.example.plain")}));
    // An HTTPS address that redirects to plain HTTP. The target would be accepted if it were named
    // directly, as the first source below shows, so it is the step down from HTTPS that gets
    // refused.
    server.redirect("/down.json", plain.url("/c.json"));
    server.serve("/c.json", catalogDocument({makeManifest("secure", "com.example.secure")}));

    const auto result = loader.loadCatalogs(
        {
            source("本机明文", plain.url("/c.json")),  // plain http is fine on loopback
            source("降级", server.url("/down.json")),
        },
        false, false);
    // Following the redirect would fetch the same tool and fold it into this one, so the id list
    // alone proves little; the warning checked below shows the refusal.
    EXPECT_EQ(idsOf(result.manifests), std::vector<std::string>{"plain"});
    ASSERT_EQ(result.warnings.size(), 1u);
    EXPECT_TRUE(result.warnings[0].starts_with("降级：已拒绝重定向到非 HTTPS 地址：" + server.url("/down.json")))
        << result.warnings[0];

    // Without the test's authority the same server is not trusted.
    CatalogLoader systemTrust(std::make_shared<platform::CurlHttpClient>());
    // This client was built without the server's CA file, so the certificate check fails. That
    // surfaces as an ordinary warning with no tools, not as an exception.
    const auto untrusted = systemTrust.loadCatalogs({source("安全", server.url("/c.json"))}, false, false);
    ASSERT_EQ(untrusted.warnings.size(), 1u);
    EXPECT_TRUE(untrusted.warnings[0].starts_with("安全：服务器证书无法验证：" + server.url("/c.json")))
        << untrusted.warnings[0];
    EXPECT_TRUE(untrusted.manifests.empty());
}

TEST_F(CatalogLoaderTest, FetchSingleCatalogGivesTheDocumentOrItsError) {
    ToolManifest a = makeManifest("a", "com.example.a");
    auto catalog = testing::makeCatalog({a});
    // An unusual version shows that the number is passed through as it was sent.
    catalog.schemaVersion = 7;
    server.serve("/c.json", *json::encodeDocument(catalog));
    // The blank in front is trimmed here just as it is for the sources of loadCatalogs().
    const auto fetched = loader.fetchSingleCatalog(" " + server.url("/c.json"));
    ASSERT_TRUE(fetched) << fetched.error().description();
    // The whole catalog comes back as decoded, with its own name, time and version, whereas
    // loadCatalogs() returns only manifests and warnings.
    EXPECT_EQ(*fetched, catalog);

    const auto missing = loader.fetchSingleCatalog(server.url("/nope.json"));
    ASSERT_FALSE(missing);
    // A failure is returned as an error value that holds the status and the address, so a caller
    // can compare it without parsing a message.
    EXPECT_EQ(missing.error(), CatalogError::httpStatus(404, server.url("/nope.json")));
}

}  // namespace
}  // namespace orvane
