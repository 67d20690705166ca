/*
 * Pins the built-in official catalog to fixed values and checks that those values are usable. The
 * cases share no state, since each one calls makeOfficialSeed() afresh. One compares two seeds,
 * one compares fields with literals, one checks the form of digests and addresses, and the last
 * sends a seed through the JSON encoder and decoder. A change to a tool's version, size or notes
 * in the seed has to be made in the literals here too.
 */
#include "core/catalog/builtin_catalog.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "core/json/json_document.hpp"
#include "core/models/preferences.hpp"
#include "core/text/unicode_text.hpp"

namespace orvane {
namespace {

TEST(BuiltinCatalogTest, TwoCallsDifferOnlyInTheirTime) {
    auto first = BuiltinCatalog::makeOfficialSeed();
    auto second = BuiltinCatalog::makeOfficialSeed();
    // The two calls can read different times, so the time is copied across; the equality below
    // then covers the rest of the catalog at once.
    second.updatedAt = first.updatedAt;
    EXPECT_EQ(first, second);
}

TEST(BuiltinCatalogTest, HoldsTheMakersTwoToolsAsTabled) {
    const auto seed = BuiltinCatalog::makeOfficialSeed();
    EXPECT_EQ(seed.schemaVersion, 1);
    EXPECT_EQ(seed.sourceId, CatalogSourceConfig::officialOrvane().id);
    EXPECT_EQ(seed.sourceId, "com.orvane.official");
    EXPECT_EQ(seed.name, "Orvane 官方公开目录");
    EXPECT_TRUE(seed.metadata.empty());
    // An assertion rather than an expectation, because tools[0] and tools[1] are indexed below and
    // a shorter list would be read past its end.
    ASSERT_EQ(seed.tools.size(), 2u);

    const auto& pintra = seed.tools[0];
    EXPECT_EQ(pintra.id, "pintra");
    EXPECT_EQ(pintra.bundleId, "app.pintra.mac");
    EXPECT_EQ(pintra.name, (LocalizedText{"Pintra画板", "Pintra"}));
    EXPECT_EQ(pintra.category, ToolCategory::creative);
    EXPECT_EQ(pintra.appBundleName, "Pintra.app");
    EXPECT_EQ(pintra.iconSymbol, "scribble.variable");
    EXPECT_EQ(pintra.license, "MIT");
    ASSERT_EQ(pintra.documentExtensions.size(), 2u);
    EXPECT_EQ(pintra.documentExtensions[0], "pintra");
    EXPECT_TRUE(pintra.requiredPermissions.empty());
    EXPECT_TRUE(pintra.metadata.empty());
    ASSERT_EQ(pintra.channels.size(), 1u);
    const auto& p = pintra.channels.at("stable");
    EXPECT_EQ(p.version, "0.2.0");
    EXPECT_EQ(p.minMacOS, "26.0");
    EXPECT_EQ(p.arch, std::vector<std::string>{"arm64"});
    EXPECT_EQ(p.archiveType, ArchiveType::dmg);
    EXPECT_EQ(p.sizeBytes, 5111361);
    const std::string notes = *p.releaseNotesMarkdown;
    EXPECT_TRUE(notes.starts_with("- 内置 `pintra` CLI 命令行工具（打包于 Pintra.app/Contents/Helpers/pintra）\n- "));
    EXPECT_TRUE(notes.ends_with("\n- 外部改图实时热重载画布，支持单步 ⌘Z 撤销"));
    // Two line breaks and no trailing one mean three bullets. The checks above pin the first and
    // the last, so the wording of the middle one is left open.
    EXPECT_EQ(std::count(notes.begin(), notes.end(), '\n'), 2);

    const auto& fennic = seed.tools[1];
    EXPECT_EQ(fennic.id, "fennic");
    EXPECT_EQ(fennic.bundleId, "app.fennic.mac");
    EXPECT_EQ(fennic.name, (LocalizedText{"Fennic", "Fennic"}));
    EXPECT_EQ(fennic.tagline.zhHans, "安装包 3 MB，扫一遍不到 2 秒，AI 逐项解释的极速 Mac 清理工具");
    EXPECT_EQ(fennic.category, ToolCategory::utility);
    EXPECT_EQ(fennic.appBundleName, "Fennic.app");
    EXPECT_EQ(fennic.iconSymbol, "sparkles.rectangle.stack");
    EXPECT_EQ(fennic.license, "GPL-3.0");
    EXPECT_TRUE(fennic.documentExtensions.empty());
    const auto& f = fennic.channels.at("stable");
    EXPECT_EQ(f.version, "0.1.5");
    EXPECT_EQ(f.sizeBytes, 3381339);
    // An optional compares unequal to a text when it is empty, so missing notes fail here just as
    // wrong ones do.
    EXPECT_EQ(f.releaseNotesMarkdown,
              "- 极速扫描系统缓存、开发者垃圾、应用残留与大文件\n- 默认移入废纸篓可一键撤销，内置 `fennic` CLI");

    // Keys of the loader's map stay apart.
    EXPECT_NE(text::lowercased(pintra.bundleId), text::lowercased(fennic.bundleId));
}

TEST(BuiltinCatalogTest, ConfiguredValuesAreWellFormed) {
    const auto seed = BuiltinCatalog::makeOfficialSeed();
    const std::regex digest("[0-9a-f]{64}");
    const std::regex reservedHttps("https://([a-z0-9-]+\\.)*orvane\\.example(/.*)?");
    EXPECT_TRUE(std::regex_match(*seed.homepage, reservedHttps)) << *seed.homepage;
    for (const auto& tool : seed.tools) {
        const auto& release = tool.channels.at("stable");
        // The presence test comes first so that an absent digest is reported as a failure and not
        // dereferenced. Upper-case hex digits fail as well.
        EXPECT_TRUE(release.sha256 && std::regex_match(*release.sha256, digest)) << tool.id;
        EXPECT_FALSE(release.publishedAt) << tool.id;
        EXPECT_FALSE(release.build) << tool.id;
        // The list holds pointers to the strings inside the optionals, which avoids copying them.
        for (const auto* address : {&*tool.homepage, &*tool.repository, &*tool.iconURL, &release.downloadURL}) {
            EXPECT_TRUE(std::regex_match(*address, reservedHttps)) << *address;
        }
        EXPECT_TRUE(tool.iconURL->ends_with(".png")) << *tool.iconURL;
        EXPECT_TRUE(release.downloadURL.ends_with(".dmg")) << release.downloadURL;
        // The download address must contain the version text, so raising one without the other
        // fails.
        EXPECT_NE(release.downloadURL.find(release.version), std::string::npos) << release.downloadURL;
        // The repository text is "<account>/<tool id>", the account being the one in the repository address.
        const auto slash = tool.githubRepo->find('/');
        // Without a slash, npos + 1 wraps to 0 and substr would return the whole text, so the test
        // stops here instead.
        ASSERT_NE(slash, std::string::npos);
        EXPECT_EQ(tool.githubRepo->substr(slash + 1), tool.id);
        // For "someone/fennic" the repository address has to end in "/someone/fennic", which ties
        // the account in both fields together.
        EXPECT_TRUE(tool.repository->ends_with("/" + *tool.githubRepo)) << *tool.repository;
        EXPECT_FALSE(tool.tagline.zhHans.empty());
        EXPECT_FALSE(tool.tagline.en.empty());
    }
    // Equal digests would mean that one tool's entry was copied to the other without being
    // updated.
    EXPECT_NE(seed.tools[0].channels.at("stable").sha256, seed.tools[1].channels.at("stable").sha256);
    // Only the form is checked: lower-case letters and digits, hence no leading dot. The first
    // extension is pinned by the table test above.
    const auto& extension = seed.tools[0].documentExtensions[1];
    EXPECT_TRUE(std::regex_match(extension, std::regex("[a-z0-9]+"))) << extension;
}

TEST(BuiltinCatalogTest, SurvivesItsOwnDocumentForm) {
    const auto seed = BuiltinCatalog::makeOfficialSeed();
    const auto text = json::encodeDocument(seed);
    // Stops before *text is dereferenced; the error is read only when the assertion fails.
    ASSERT_TRUE(text) << text.error().description();
    const auto back = json::decodeDocument<ToolCatalog>(*text);
    ASSERT_TRUE(back) << back.error().description();
    // Equality covers updatedAt too, so the seed's time must not carry more precision than its
    // text form keeps.
    EXPECT_EQ(*back, seed);
}

}  // namespace
}  // namespace orvane
