/*
 * Finds the icon file a bundle's Info.plist names and decodes image files to at most 256 by 256,
 * with both steps refusing links, non-files and oversized files.
 */
#include "app/app/icon_files.hpp"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>

#include "core/platform/property_list.hpp"

namespace orvane::app {

namespace {
bool smallRegularFile(const QString& path) {
    const QFileInfo info(path);
    // isFile() follows symlinks, so links need their own test.
    return info.exists() && info.isFile() && !info.isSymLink() && info.size() <= kMaxIconFileBytes;
}
}  // namespace

std::optional<QString> bundleIconFile(const QString& bundlePath) {
    const QString contents = QDir(bundlePath).filePath(QStringLiteral("Contents"));
    auto plist = platform::readPropertyListFile(QDir(contents).filePath(QStringLiteral("Info.plist")).toStdString());
    if (!plist) return std::nullopt;
    const std::string* name = plist->text("CFBundleIconFile");
    if (!name || name->empty()) return std::nullopt;
    QString file = QString::fromStdString(*name);
    // One name inside Resources: nothing that climbs out or goes deeper.
    if (file.contains(u'/') || file.contains(QChar(0)) || file == QStringLiteral(".") || file == QStringLiteral(".."))
        return std::nullopt;
    // "AppIcon" becomes "AppIcon.icns", while "icon.png" stays as it is.
    if (QFileInfo(file).suffix().isEmpty()) file += QStringLiteral(".icns");
    const QString path = QDir(contents).filePath(QStringLiteral("Resources/") + file);
    if (!smallRegularFile(path)) return std::nullopt;
    return path;
}

QImage decodeIconFile(const QString& path) {
    if (!smallRegularFile(path)) return {};
    QImageReader reader(path);
    // Goes by the file's bytes, so a wrong extension does not prevent decoding.
    reader.setDecideFormatFromContent(true);
    QImage image = reader.read();
    if (image.isNull()) return {};
    // 1024 by 512 becomes 256 by 128; smaller images are not enlarged.
    if (image.width() > 256 || image.height() > 256)
        image = image.scaled(256, 256, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

}  // namespace orvane::app
