#pragma once
// One installed app bundle as the scanner sees it. Built afresh by every scan;
// lives in memory only.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/json/json_codec.hpp"
#include "core/models/code_sign_state.hpp"
#include "core/text/iso8601.hpp"

namespace orvane {

struct InstalledAppRecord {
    std::string bundleId;
    std::filesystem::path bundleURL;
    std::string appBundleName;
    std::optional<std::string> displayNameZh;
    std::string displayNameEn;
    std::string version;
    std::optional<std::string> build;
    bool isRunning = false;
    std::optional<std::int32_t> processIdentifier;
    std::int64_t sizeBytes = 0;
    CodeSignState signState = CodeSignState::unknown;
    std::optional<std::string> signingAuthority;
    std::optional<Timestamp> modifiedAt;

    const std::string& id() const { return bundleId; }

    friend bool operator==(const InstalledAppRecord&, const InstalledAppRecord&) = default;
};

std::size_t hashValue(const InstalledAppRecord& record);

namespace json {
template <>
struct JsonCodec<CodeSignState> {
    static CodeSignState decode(const Json& value, const Path& path);
    static Json encode(CodeSignState value);
};
// No file carries the record; the form exists for diagnostics and tests.
// `bundleURL` is written as its path.
template <>
struct JsonCodec<InstalledAppRecord> {
    static InstalledAppRecord decode(const Json& value, const Path& path);
    static Json encode(const InstalledAppRecord& value);
};
}  // namespace json

}  // namespace orvane

ORVANE_STD_HASH(orvane::InstalledAppRecord);
