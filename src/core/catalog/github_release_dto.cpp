/*
 * Decodes a release document through two field tables and turns it into a stable release. Decoding
 * and conversion are separate steps: releaseFromGitHub works on an already decoded document and
 * leaves the choice of download to chooseAsset, which tests the address before the name. The
 * repository check stands apart, since it guards the request made before there is a document.
 */
#include "core/catalog/github_release_dto.hpp"

#include <algorithm>

#include "core/json/json_document.hpp"
#include "core/platform/http/parsed_url.hpp"
#include "core/text/unicode_text.hpp"

namespace orvane {
namespace {

bool isDiskImageOrZip(const std::string& lowerName) {
    return lowerName.ends_with(".dmg") || lowerName.ends_with(".zip");
}

bool hasSecureAddress(const AssetDTO& asset) {
    const auto url = platform::parseURL(asset.browserDownloadURL);
    return url && url->scheme == "https" && !url->host.empty();
}

bool isRepoPart(std::string_view part) {
    if (part.empty() || part == "." || part == "..") return false;
    return std::all_of(part.begin(), part.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
               c == '-';
    });
}

}  // namespace

namespace json {

const FieldTable<AssetDTO>& StreamCodec<AssetDTO>::fields() {
    static const FieldTable<AssetDTO> table{
        field<&AssetDTO::name>("name"),
        field<&AssetDTO::size>("size"),
        field<&AssetDTO::browserDownloadURL>("browser_download_url"),
    };
    return table;
}

const FieldTable<GitHubReleaseDTO>& StreamCodec<GitHubReleaseDTO>::fields() {
    using D = GitHubReleaseDTO;
    static const FieldTable<D> table{
        field<&D::tagName>("tag_name"),
        field<&D::body>("body"),
        field<&D::publishedAt>("published_at"),
        field<&D::assets>("assets"),
    };
    return table;
}

}  // namespace json

Expected<GitHubReleaseDTO, json::DecodeError> decodeGitHubRelease(std::string_view bytes) {
    return json::decodeDocument<GitHubReleaseDTO>(bytes);
}

// The result points into the given vector, so it is valid only while that vector lives unchanged;
// null means that no asset qualified.
const AssetDTO* chooseAsset(const std::vector<AssetDTO>& assets) {
    const AssetDTO* fallback = nullptr;
    for (const auto& asset : assets) {
        if (!hasSecureAddress(asset)) continue;
        const std::string name = text::lowercased(asset.name);
        if (!isDiskImageOrZip(name)) continue;
        // Given "T-x86_64.dmg" and then "T-arm64.dmg", the first only becomes the fallback and the
        // second is returned. A name with both architectures contains arm64 and is returned at
        // once.
        if (name.find("arm64") != std::string::npos || name.find("x86_64") == std::string::npos) return &asset;
        if (fallback == nullptr) fallback = &asset;
    }
    return fallback;
}

std::optional<ReleaseChannelInfo> releaseFromGitHub(const GitHubReleaseDTO& release) {
    const AssetDTO* asset = chooseAsset(release.assets);
    if (asset == nullptr) return std::nullopt;
    ReleaseChannelInfo out;
    // One lower-case "v" is dropped: "v1.4.0" gives "1.4.0", while "V1.4.0" stays as written.
    out.version = release.tagName.starts_with('v') ? release.tagName.substr(1) : release.tagName;
    out.minMacOS = "26.0";
    out.arch = {"arm64"};
    out.publishedAt = release.publishedAt;
    out.downloadURL = asset->browserDownloadURL;
    // chooseAsset lets only the two endings through, so whatever is not a zip is a disk image.
    out.archiveType = text::lowercased(asset->name).ends_with(".zip") ? ArchiveType::zip : ArchiveType::dmg;
    out.sizeBytes = asset->size;
    out.releaseNotesMarkdown = release.body;
    return out;
}

bool isValidGitHubRepo(std::string_view repo) {
    const auto slash = repo.find('/');
    if (slash == std::string_view::npos) return false;
    // Splitting at the first slash leaves further ones in the second part, where they are refused:
    // "a/b/c" fails on "b/c".
    return isRepoPart(repo.substr(0, slash)) && isRepoPart(repo.substr(slash + 1));
}

}  // namespace orvane
