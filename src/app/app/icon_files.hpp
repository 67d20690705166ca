#pragma once
// Tool icons from files: the icon an app bundle names in its Info.plist, and
// decoding an image file within fixed bounds. Any thread.

#include <QImage>
#include <QString>
#include <cstdint>
#include <optional>

namespace orvane::app {

inline constexpr std::int64_t kMaxIconFileBytes = std::int64_t{8} * 1024 * 1024;

// Contents/Resources/<CFBundleIconFile> (".icns" added without an extension)
// when the name is one plain file name and the file is at most 8 MiB.
std::optional<QString> bundleIconFile(const QString& bundlePath);
// The image (.icns through Qt's image plugins, .png, ...); null when the file
// is larger than 8 MiB or does not decode within Qt's allocation limit.
QImage decodeIconFile(const QString& path);

}  // namespace orvane::app
