#pragma once
// Values of the shipped product that are configuration, not logic: the maker's
// addresses, its account on the code-hosting service, the release API, and the
// values that belong to the published archives. The maker's own addresses lie
// under the reserved domain orvane.example until the product has real ones.

namespace orvane::config {

// The maker's web site host; the official catalog lies at https://<host>/catalog.json.
inline constexpr const char* kMakerHost = "orvane.example";
inline constexpr const char* kCatalogHost = kMakerHost;

// The code-hosting service: web pages of repositories and their release downloads.
inline constexpr const char* kCodeHostWebsite = "https://code.orvane.example";
// The maker's account name there ("<account>/<tool>" is a tool's repository).
inline constexpr const char* kMakerAccount = "orvane";
// Root of the public release service's REST API (".../repos/<owner>/<name>/releases/latest"),
// which third-party catalogs name repositories on.
inline constexpr const char* kReleaseAPIBase = "https://api.github.com";

// SHA-256 of the published disk images of the built-in releases (64 lower-case hex digits).
inline constexpr const char* kPintraDiskImageSHA256 = "c2edba52187630ccb3de158d04e86a8aca7970075a443958c1c8bb08e5695945";
inline constexpr const char* kFennicDiskImageSHA256 = "6f271ffcf8cc7343eae70a59996bb191d5edbb1cd5322c028a4ed5bd6c805637";

// The file extension of the outside whiteboard drawing format Pintra opens.
inline constexpr const char* kOutsideDrawingExtension = "inkboard";

}  // namespace orvane::config
