#include "core/models/catalog_enums.hpp"

#include <gtest/gtest.h>

#include "core/json/json_document.hpp"

namespace orvane {
namespace {

TEST(LocalizedText, PrimaryIsTheChineseTextUnlessItIsEmpty) {
    const struct {
        const char* zh;
        const char* en;
        const char* primary;
    } cases[] = {
        {"像素画板", "Pixel Board", "像素画板"},
        {"", "Pixel Board", "Pixel Board"},
        {" ", "Pixel Board", " "},  // nothing is trimmed
        {"", "", ""},
        {"中", "", "中"},
    };
    for (const auto& c : cases) EXPECT_EQ((LocalizedText{c.zh, c.en}).primary(), c.primary) << c.zh << "|" << c.en;
}

TEST(LocalizedText, ReadsBothKeysStrictlyAndWritesBothAlways) {
    const char* rejected[] = {
        R"({"en": "Board"})",
        R"({"zh-Hans": "画板"})",
        R"({"zh-Hans": null, "en": "Board"})",
        R"({"zh-hans": "画板", "en": "Board"})",
        R"({"zh-Hans": "画板", "en": 1})",
        R"("画板")",
        "[]",
    };
    for (const char* doc : rejected) EXPECT_FALSE(json::decodeDocument<LocalizedText>(doc).hasValue()) << doc;

    auto extra = json::decodeDocument<LocalizedText>(R"({"zh-Hans": "画板", "en": "Board", "fr": "Planche"})");
    ASSERT_TRUE(extra.hasValue());
    EXPECT_EQ(*extra, (LocalizedText{"画板", "Board"}));
    auto written = json::encodeDocument(*extra);
    ASSERT_TRUE(written.hasValue());
    EXPECT_EQ(*written, "{\n  \"en\": \"Board\",\n  \"zh-Hans\": \"画板\"\n}");

    auto empty = json::encodeDocument(LocalizedText{});
    ASSERT_TRUE(empty.hasValue());
    EXPECT_EQ(*empty, "{\n  \"en\": \"\",\n  \"zh-Hans\": \"\"\n}");
}

TEST(ToolCategory, RawValuesTitlesAndSymbolsInDeclarationOrder) {
    const struct {
        const char* raw;
        const char* title;
        const char* symbol;
    } table[] = {
        {"creative", "画板与创作", "paintbrush.pointed"},
        {"productivity", "效率与数据", "square.grid.2x2"},
        {"ai", "AI 工作台", "sparkles"},
        {"capture", "截图套件", "viewfinder"},
        {"developer", "开发辅助", "hammer"},
        {"utility", "系统工具", "wrench.and.screwdriver"},
    };
    const auto& all = ToolCategory::allCases();
    ASSERT_EQ(all.size(), std::size(table));
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].rawValue(), table[i].raw);
        EXPECT_EQ(all[i].id(), table[i].raw);
        EXPECT_EQ(all[i].titleZh(), table[i].title);
        EXPECT_EQ(all[i].symbolName(), table[i].symbol);
        auto back = ToolCategory::fromRawValue(table[i].raw);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, all[i]);
    }
}

TEST(RawValues, MatchExactlyAndNothingElse) {
    // The rows vary case, add a space at either end, leave the text empty, and give a title where
    // the raw value belongs.
    for (const char* raw : {"AI", "Ai", " ai", "ai ", "", "Creative", "tools", "开发辅助"}) {
        EXPECT_FALSE(ToolCategory::fromRawValue(raw).has_value()) << raw;
    }
    for (const char* raw : {"Stable", "BETA", "beta ", "", "nightly", "稳定版"}) {
        EXPECT_FALSE(ReleaseChannel::fromRawValue(raw).has_value()) << raw;
    }
    for (const char* raw : {"DMG", "Zip", "pkg", ".app", ""}) {
        EXPECT_FALSE(ArchiveType::fromRawValue(raw).has_value()) << raw;
    }
    EXPECT_EQ(ReleaseChannel::fromRawValue("stable"), ReleaseChannel(ReleaseChannel::stable));
    EXPECT_EQ(ReleaseChannel::fromRawValue("beta"), ReleaseChannel(ReleaseChannel::beta));
    EXPECT_EQ(ArchiveType::fromRawValue("dmg"), ArchiveType(ArchiveType::dmg));
    EXPECT_EQ(ArchiveType::fromRawValue("zip"), ArchiveType(ArchiveType::zip));
    EXPECT_EQ(ArchiveType::fromRawValue("app"), ArchiveType(ArchiveType::app));
}

TEST(ReleaseChannel, AllCasesAndTitles) {
    const auto& all = ReleaseChannel::allCases();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0], ReleaseChannel::stable);
    EXPECT_EQ(all[0].titleZh(), "稳定版");
    EXPECT_EQ(all[1], ReleaseChannel::beta);
    EXPECT_EQ(all[1].titleZh(), "尝鲜版");
}

TEST(EnumerationJson, ReadsOnlyStringsOfTheList) {
    EXPECT_FALSE(json::decodeDocument<ArchiveType>("1").hasValue());
    // The inner quotes are part of the document: the reader gets a JSON string, and "Zip" fails on
    // its capital alone.
    EXPECT_FALSE(json::decodeDocument<ArchiveType>("\"Zip\"").hasValue());
    EXPECT_FALSE(json::decodeDocument<ToolCategory>("null").hasValue());
    EXPECT_FALSE(json::decodeDocument<ReleaseChannel>("[\"beta\"]").hasValue());
    auto zip = json::decodeDocument<ArchiveType>("\"zip\"");
    ASSERT_TRUE(zip.hasValue());
    EXPECT_EQ(*zip, ArchiveType::zip);
    auto written = json::encodeDocument(ToolCategory(ToolCategory::ai));
    ASSERT_TRUE(written.hasValue());
    EXPECT_EQ(*written, "\"ai\"");
}

}  // namespace
}  // namespace orvane
