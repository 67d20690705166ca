/*
 * Maps the catalog's three enums to their raw JSON text, with display titles and symbol names
 * where they have them, and gives localised texts their JSON form. One constexpr table per enum
 * serves both directions: fromRawValue and decode work from the text, while the accessors index
 * the table by the enum's numeric value. Row order is therefore part of the contract.
 */
#include "core/models/catalog_enums.hpp"

#include "core/json/json_document.hpp"

#include "core/models/raw_value_table.hpp"

namespace orvane {

namespace {

struct CategoryRow {
    ToolCategory::Value value;
    std::string_view raw, titleZh, symbolName;
};
// Rows must stand in the numeric order of the enumerators, starting at 0, because the accessors
// use value_ as the index. The "ai" row is at index 2, so ToolCategory::ai has to equal 2; a row
// inserted in the middle would shift the text of those after it.
constexpr CategoryRow kCategories[] = {
    {ToolCategory::creative, "creative", "画板与创作", "paintbrush.pointed"},
    {ToolCategory::productivity, "productivity", "效率与数据", "square.grid.2x2"},
    {ToolCategory::ai, "ai", "AI 工作台", "sparkles"},
    {ToolCategory::capture, "capture", "截图套件", "viewfinder"},
    {ToolCategory::developer, "developer", "开发辅助", "hammer"},
    {ToolCategory::utility, "utility", "系统工具", "wrench.and.screwdriver"},
};

struct ChannelRow {
    ReleaseChannel::Value value;
    std::string_view raw, titleZh;
};
// Same index rule as the categories: stable at 0, beta at 1.
constexpr ChannelRow kChannels[] = {
    {ReleaseChannel::stable, "stable", "稳定版"},
    {ReleaseChannel::beta, "beta", "尝鲜版"},
};

struct ArchiveRow {
    ArchiveType::Value value;
    std::string_view raw;
};
// Indexed by value as well, with dmg at 0, zip at 1 and app at 2.
constexpr ArchiveRow kArchives[] = {
    {ArchiveType::dmg, "dmg"},
    {ArchiveType::zip, "zip"},
    {ArchiveType::app, "app"},
};

}  // namespace

std::optional<ToolCategory> ToolCategory::fromRawValue(std::string_view raw) {
    return detail::findRawValue<ToolCategory>(kCategories, raw);
}
const std::array<ToolCategory, 6>& ToolCategory::allCases() {
    // A list apart from kCategories: a new category needs an entry here, a row there and a larger
    // array size in the signature.
    static const std::array<ToolCategory, 6> all{creative, productivity, ai, capture, developer, utility};
    return all;
}
// No bounds check, so value_ must be below the row count. The view points at a string literal and
// stays valid for the whole run.
std::string_view ToolCategory::rawValue() const { return kCategories[value_].raw; }
std::string_view ToolCategory::titleZh() const { return kCategories[value_].titleZh; }
std::string_view ToolCategory::symbolName() const { return kCategories[value_].symbolName; }

std::optional<ReleaseChannel> ReleaseChannel::fromRawValue(std::string_view raw) {
    return detail::findRawValue<ReleaseChannel>(kChannels, raw);
}
const std::array<ReleaseChannel, 2>& ReleaseChannel::allCases() {
    static const std::array<ReleaseChannel, 2> all{stable, beta};
    return all;
}
std::string_view ReleaseChannel::rawValue() const { return kChannels[value_].raw; }
std::string_view ReleaseChannel::titleZh() const { return kChannels[value_].titleZh; }

std::optional<ArchiveType> ArchiveType::fromRawValue(std::string_view raw) {
    return detail::findRawValue<ArchiveType>(kArchives, raw);
}
std::string_view ArchiveType::rawValue() const { return kArchives[value_].raw; }

std::size_t hashValue(const LocalizedText& v) { return hashFields(v.zhHans, v.en); }

namespace json {

const FieldTable<LocalizedText>& StreamCodec<LocalizedText>::fields() {
    // The key "zh-Hans" differs from the member name zhHans, and encode has to spell it the same
    // way.
    static const FieldTable<LocalizedText> table{
        field<&LocalizedText::zhHans>("zh-Hans"),
        field<&LocalizedText::en>("en"),
    };
    return table;
}

// These names go to decodeRawValue along with the value and its path.
const char* const kToolCategoryName = "ToolCategory";
const char* const kReleaseChannelName = "ReleaseChannel";
const char* const kArchiveTypeName = "ArchiveType";
Json JsonCodec<LocalizedText>::encode(const LocalizedText& value) {
    ObjectWriter w;
    w.set("zh-Hans", value.zhHans);
    w.set("en", value.en);
    return w.take();
}

ToolCategory JsonCodec<ToolCategory>::decode(const Json& value, const Path& path) {
    return detail::decodeRawValue<ToolCategory>(value, path, kToolCategoryName);
}
// Copies the view into an owning string before it becomes a Json value.
Json JsonCodec<ToolCategory>::encode(ToolCategory value) { return std::string(value.rawValue()); }

ReleaseChannel JsonCodec<ReleaseChannel>::decode(const Json& value, const Path& path) {
    return detail::decodeRawValue<ReleaseChannel>(value, path, kReleaseChannelName);
}
Json JsonCodec<ReleaseChannel>::encode(ReleaseChannel value) { return std::string(value.rawValue()); }

ArchiveType JsonCodec<ArchiveType>::decode(const Json& value, const Path& path) {
    return detail::decodeRawValue<ArchiveType>(value, path, kArchiveTypeName);
}
Json JsonCodec<ArchiveType>::encode(ArchiveType value) { return std::string(value.rawValue()); }

}  // namespace json
}  // namespace orvane
