#pragma once
// The small value types every catalog document is built from: a bilingual text,
// the tool categories, the release channels and the download kinds. Their raw
// values are the exact JSON spellings; reading any other spelling fails.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/hashing.hpp"
#include "core/json/json_codec.hpp"
#include "core/json/json_stream.hpp"

namespace orvane {

struct LocalizedText {
    std::string zhHans;  // JSON key "zh-Hans"
    std::string en;

    // The Chinese text when it is not empty (nothing is trimmed), else the English one.
    const std::string& primary() const { return zhHans.empty() ? en : zhHans; }

    friend bool operator==(const LocalizedText&, const LocalizedText&) = default;
};

class ToolCategory {
public:
    enum Value { creative, productivity, ai, capture, developer, utility };

    constexpr ToolCategory(Value value) : value_(value) {}
    // Exact, case-sensitive match of a raw value; nullopt for any other text.
    static std::optional<ToolCategory> fromRawValue(std::string_view raw);
    // The six cases in declaration order (the app's category lists rely on it).
    static const std::array<ToolCategory, 6>& allCases();

    constexpr operator Value() const { return value_; }
    std::string_view rawValue() const;
    std::string_view id() const { return rawValue(); }
    std::string_view titleZh() const;
    std::string_view symbolName() const;

private:
    Value value_;
};

class ReleaseChannel {
public:
    enum Value { stable, beta };

    constexpr ReleaseChannel(Value value) : value_(value) {}
    static std::optional<ReleaseChannel> fromRawValue(std::string_view raw);
    static const std::array<ReleaseChannel, 2>& allCases();

    constexpr operator Value() const { return value_; }
    std::string_view rawValue() const;
    std::string_view id() const { return rawValue(); }
    std::string_view titleZh() const;

private:
    Value value_;
};

class ArchiveType {
public:
    enum Value { dmg, zip, app };

    constexpr ArchiveType(Value value) : value_(value) {}
    static std::optional<ArchiveType> fromRawValue(std::string_view raw);

    constexpr operator Value() const { return value_; }
    std::string_view rawValue() const;

private:
    Value value_;
};

std::size_t hashValue(const LocalizedText& v);
inline std::size_t hashValue(ToolCategory v) { return std::hash<std::string_view>{}(v.rawValue()); }
inline std::size_t hashValue(ReleaseChannel v) { return std::hash<std::string_view>{}(v.rawValue()); }
inline std::size_t hashValue(ArchiveType v) { return std::hash<std::string_view>{}(v.rawValue()); }

namespace json {
template <>
struct JsonCodec<LocalizedText> {
    static Json encode(const LocalizedText& value);
};
template <>
struct StreamCodec<LocalizedText> : RecordCodec<LocalizedText> {
    static const FieldTable<LocalizedText>& fields();
};
extern const char* const kToolCategoryName;
extern const char* const kReleaseChannelName;
extern const char* const kArchiveTypeName;
template <>
struct StreamCodec<ToolCategory> : RawValueCodec<ToolCategory, &kToolCategoryName> {};
template <>
struct StreamCodec<ReleaseChannel> : RawValueCodec<ReleaseChannel, &kReleaseChannelName> {};
template <>
struct StreamCodec<ArchiveType> : RawValueCodec<ArchiveType, &kArchiveTypeName> {};
template <>
struct JsonCodec<ToolCategory> {
    static ToolCategory decode(const Json& value, const Path& path);
    static Json encode(ToolCategory value);
};
template <>
struct JsonCodec<ReleaseChannel> {
    static ReleaseChannel decode(const Json& value, const Path& path);
    static Json encode(ReleaseChannel value);
};
template <>
struct JsonCodec<ArchiveType> {
    static ArchiveType decode(const Json& value, const Path& path);
    static Json encode(ArchiveType value);
};
}  // namespace json

}  // namespace orvane

ORVANE_STD_HASH(orvane::LocalizedText);
ORVANE_STD_HASH(orvane::ToolCategory);
ORVANE_STD_HASH(orvane::ReleaseChannel);
ORVANE_STD_HASH(orvane::ArchiveType);
