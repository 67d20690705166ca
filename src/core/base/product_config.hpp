#pragma once
// Values of the shipped product that are configuration, not logic: the maker's
// web host and the addresses built from it. All live under the reserved domain
// orvane.example until the product has real ones.

namespace orvane::config {

// The maker's web site host; the official catalog lies at https://<host>/catalog.json.
inline constexpr const char* kMakerHost = "orvane.example";
inline constexpr const char* kCatalogHost = kMakerHost;

}  // namespace orvane::config
