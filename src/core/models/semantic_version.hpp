#pragma once
// A version text ("1.2", "v1.2.3-beta.2", "2.0.0+45") read leniently into
// numbers and identifiers, and ordered. Every text yields a version; nothing
// fails. Versions are plain values: build them on any thread, whenever a
// comparison needs one (records keep their versions as text).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/hashing.hpp"
#include "core/json/json_codec.hpp"

namespace orvane {

class SemanticVersion {
public:
    // Trims Unicode white space, drops one leading "v"/"V", then splits off
    // "+build" and "-pre.release"; core pieces that are not numbers count as 0.
    explicit SemanticVersion(std::string_view text);

    // Data members rather than accessors: glibc's <sys/sysmacros.h> defines
    // function-like macros named major() and minor().
    std::int64_t major = 0;
    std::int64_t minor = 0;
    std::int64_t patch = 0;
    std::vector<std::string> prerelease;        // in input order; empty for a release
    std::optional<std::string> buildMetadata;   // everything after the first "+", possibly empty
    std::string raw;                            // the input, untrimmed

    bool isPrerelease() const { return !prerelease.empty(); }

    // `raw` when non-empty, else "major.minor.patch".
    std::string description() const;

    // Numbers, then a pre-release below its release, then identifiers: numeric
    // ones by value and below alphanumeric ones, which compare by code point
    // after NFC; a shorter list of otherwise equal identifiers is lower.
    // Identifiers that differ as text but not in value ("01", "1") leave both
    // directions false, so this is not a strict weak order over all versions:
    // answer "is a older than b" with it, but do not sort or key containers by it.
    friend bool operator<(const SemanticVersion& a, const SemanticVersion& b);
    friend bool operator>(const SemanticVersion& a, const SemanticVersion& b) { return b < a; }
    friend bool operator<=(const SemanticVersion& a, const SemanticVersion& b) { return !(b < a); }
    friend bool operator>=(const SemanticVersion& a, const SemanticVersion& b) { return !(a < b); }

    // Numbers and identifiers (canonically equivalent identifiers are equal);
    // build metadata and the raw text play no part.
    friend bool operator==(const SemanticVersion& a, const SemanticVersion& b);
};

std::size_t hashValue(const SemanticVersion& version);

namespace json {
// A single JSON string holding `raw`; every string decodes.
template <>
struct JsonCodec<SemanticVersion> {
    static SemanticVersion decode(const Json& value, const Path& path) { return SemanticVersion(readString(value, path)); }
    static Json encode(const SemanticVersion& value);
};
}  // namespace json

}  // namespace orvane

ORVANE_STD_HASH(orvane::SemanticVersion);
