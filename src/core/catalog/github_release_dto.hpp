#pragma once
// The latest-release document of the release service, as far as the fallback
// reads it, and the stable release made from it. Decoded strictly: a missing
// or null required key, a wrong type or another date form rejects the document.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json_codec.hpp"
#include "core/json/json_stream.hpp"
#include "core/models/catalog.hpp"

namespace orvane {

struct AssetDTO {
    std::string name;                // "name"
    std::int64_t size = 0;           // "size"
    std::string browserDownloadURL;  // "browser_download_url"

    friend bool operator==(const AssetDTO&, const AssetDTO&) = default;
};

struct GitHubReleaseDTO {
    std::string tagName;                    // "tag_name"
    std::optional<std::string> body;        // "body"
    std::optional<Timestamp> publishedAt;   // "published_at"
    std::vector<AssetDTO> assets;           // "assets"

    friend bool operator==(const GitHubReleaseDTO&, const GitHubReleaseDTO&) = default;
};

Expected<GitHubReleaseDTO, json::DecodeError> decodeGitHubRelease(std::string_view bytes);

// The asset a Mac install takes: the first ".dmg"/".zip" (by lower-cased name)
// that names arm64 or does not name x86_64, else the first ".dmg"/".zip".
// Assets whose address is not https are never chosen: the release will carry
// no digest, so only the transport can vouch for the bytes.
const AssetDTO* chooseAsset(const std::vector<AssetDTO>& assets);

// The stable release built from the document, or none without a suitable asset.
std::optional<ReleaseChannelInfo> releaseFromGitHub(const GitHubReleaseDTO& release);

// "owner/name", each part of [A-Za-z0-9_.-] and neither "." nor "..": the only
// repository texts that are ever put into a request address.
bool isValidGitHubRepo(std::string_view repo);

namespace json {
template <>
struct StreamCodec<AssetDTO> : RecordCodec<AssetDTO> {
    static const FieldTable<AssetDTO>& fields();
};
template <>
struct StreamCodec<GitHubReleaseDTO> : RecordCodec<GitHubReleaseDTO> {
    static const FieldTable<GitHubReleaseDTO>& fields();
};
}  // namespace json

}  // namespace orvane
