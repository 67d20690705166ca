/*
 * Converts an installed app record to and from a JSON object and hashes it for use as a key.
 * Decoding pulls the members one after another through an ObjectReader, with the signing state
 * going through its own codec; encoding writes the same keys with an ObjectWriter. The two sides
 * must agree on each key and on which ones may be absent.
 */
#include "core/models/installed_app_record.hpp"

#include <limits>
#include "core/json/json_document.hpp"

#include "core/models/raw_value_table.hpp"

namespace orvane {

std::size_t hashValue(const InstalledAppRecord& v) {
    // Paths compare by their elements ("/A//X.app" equals "/A/X.app"), so they
    // hash by them too.
    return hashFields(v.bundleId, std::filesystem::hash_value(v.bundleURL), v.appBundleName, v.displayNameZh, v.displayNameEn, v.version,
                      v.build, v.isRunning, v.processIdentifier, v.sizeBytes, v.signState, v.signingAuthority,
                      v.modifiedAt);
}

namespace json {

CodeSignState JsonCodec<CodeSignState>::decode(const Json& value, const Path& path) {
    return detail::decodeRawValue<CodeSignState>(value, path, "CodeSignState");
}
Json JsonCodec<CodeSignState>::encode(CodeSignState value) { return std::string(value.rawValue()); }

InstalledAppRecord JsonCodec<InstalledAppRecord>::decode(const Json& value, const Path& path) {
    ObjectReader r(value, path);
    InstalledAppRecord out;
    out.bundleId = r.string("bundleId");
    out.bundleURL = r.string("bundleURL");
    out.appBundleName = r.string("appBundleName");
    out.displayNameZh = r.optionalString("displayNameZh");
    out.displayNameEn = r.string("displayNameEn");
    out.version = r.string("version");
    out.build = r.optionalString("build");
    out.isRunning = r.boolean("isRunning");
    // The JSON integer is read at 64 bits and narrowed only after the range check.
    out.processIdentifier = r.optional("processIdentifier", [](const Json& v, const Path& p) {
        std::int64_t pid = readInt64(v, p);
        // Without this check the cast below would turn 2147483648 into -2147483648, a different
        // process id; both ends of the 32-bit range are accepted.
        if (pid < std::numeric_limits<std::int32_t>::min() || pid > std::numeric_limits<std::int32_t>::max()) {
            fail(DecodeError::Kind::typeMismatch, p, "整数超出 32 位范围");
        }
        return static_cast<std::int32_t>(pid);
    });
    out.sizeBytes = r.int64("sizeBytes");
    out.signState = r.required("signState", JsonCodec<CodeSignState>::decode);
    out.signingAuthority = r.optionalString("signingAuthority");
    out.modifiedAt = r.optionalDate("modifiedAt");
    return out;
}

Json JsonCodec<InstalledAppRecord>::encode(const InstalledAppRecord& v) {
    ObjectWriter w;
    w.set("bundleId", v.bundleId);
    // The path goes out as it is spelled, not normalized: "/A//X.app" keeps both slashes, though
    // it compares equal to "/A/X.app".
    w.set("bundleURL", v.bundleURL.string());
    w.set("appBundleName", v.appBundleName);
    w.set("displayNameZh", v.displayNameZh);
    w.set("displayNameEn", v.displayNameEn);
    w.set("version", v.version);
    w.set("build", v.build);
    w.set("isRunning", v.isRunning);
    // The key is written only when there is a process id, which fits decode reading it as
    // optional.
    if (v.processIdentifier) w.set("processIdentifier", static_cast<std::int64_t>(*v.processIdentifier));
    w.set("sizeBytes", v.sizeBytes);
    w.set("signState", JsonCodec<CodeSignState>::encode(v.signState));
    w.set("signingAuthority", v.signingAuthority);
    w.set("modifiedAt", v.modifiedAt);
    return w.take();
}

}  // namespace json
}  // namespace orvane
