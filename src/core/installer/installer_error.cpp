#include "core/installer/installer_error.hpp"

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <memory>

#include "core/base/system_error_text.hpp"

namespace orvane {
namespace {

// The first `count` user-perceived characters of a UTF-8 text.
std::string leadingCharacters(const std::string& utf8, std::int32_t count) {
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(utf8);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    std::int32_t end = text.length();
    if (U_SUCCESS(status) && characters) {
        characters->setText(text);
        std::int32_t at = characters->first();
        for (std::int32_t n = 0; n < count && at != icu::BreakIterator::DONE; ++n) at = characters->next();
        if (at != icu::BreakIterator::DONE) end = at;
    } else {
        end = std::min(end, count);
    }
    std::string out;
    text.tempSubString(0, end).toUTF8String(out);
    return out;
}

}  // namespace

// Both digests are stored in full; only description() shortens them.
InstallerError InstallerError::checksumMismatch(std::string expected, std::string actual) {
    InstallerError e = withText(Kind::checksumMismatch, std::move(expected));
    e.actual = std::move(actual);
    return e;
}

InstallerError InstallerError::bundleIdMismatch(std::string expected, std::string actual) {
    InstallerError e = withText(Kind::bundleIdMismatch, std::move(expected));
    e.actual = std::move(actual);
    return e;
}

InstallerError InstallerError::targetHeldByAnotherApp(std::filesystem::path target, std::string existingBundleId,
                                                      std::string incomingBundleId) {
    InstallerError e = withText(Kind::targetHeldByAnotherApp, std::move(existingBundleId));
    e.path = std::move(target);
    e.actual = std::move(incomingBundleId);
    return e;
}

InstallerError InstallerError::diskFull(std::filesystem::path destination, std::optional<std::uint64_t> needed,
                                        std::optional<std::uint64_t> available) {
    InstallerError e;
    // A fresh InstallerError already has the kind appBundleNotFound, so a factory that forgot this
    // assignment would report a missing bundle.
    e.kind = Kind::diskFull;
    e.path = std::move(destination);
    // An absent amount leaves its string empty, while a known zero becomes "0" and is still shown.
    if (needed) e.text = std::to_string(*needed);
    if (available) e.actual = std::to_string(*available);
    e.code = std::make_error_code(std::errc::no_space_on_device);
    return e;
}

InstallerError InstallerError::fromStore(StoreError error) {
    InstallerError e;
    e.kind = Kind::storage;
    e.store = std::move(error);
    return e;
}

// `operation` is printed directly in front of the quoted path and "失败", so it has to be a phrase
// that reads on into them.
InstallerError InstallerError::fileSystem(std::string operation, std::filesystem::path path, std::error_code code) {
    InstallerError e;
    e.kind = Kind::fileSystem;
    e.operation = std::move(operation);
    e.path = std::move(path);
    e.code = code;
    return e;
}

InstallerError InstallerError::fromTransfer(platform::HttpError error) {
    InstallerError e;
    e.kind = Kind::transfer;
    e.http = std::move(error);
    return e;
}

InstallerError InstallerError::fromProcessStart(platform::ProcessStartError error) {
    InstallerError e;
    e.kind = Kind::processStart;
    e.processStartError = std::move(error);
    return e;
}

std::string InstallerError::description() const {
    switch (kind) {
        case Kind::invalidDownloadURL:
            return "下载地址无效：" + text;
        case Kind::downloadFailed:
            return "下载失败：" + text;
        case Kind::checksumMismatch:
            return "SHA-256 校验失败（期望 " + leadingCharacters(text, 12) + "…，实际 " +
                   leadingCharacters(actual, 12) + "…）";
        case Kind::extractionFailed:
            return "安装包解包失败：" + text;
        case Kind::bundleIdMismatch:
            return "Bundle ID 不匹配（期望 " + text + "，实际 " + actual + "）";
        case Kind::codeSignatureInvalid:
            return "代码签名校验未通过：" + text;
        case Kind::backupNotFound:
            return "未找到对应的历史备份版本（" + text + "）";
        case Kind::targetNotWritable:
            return "没有写入目标目录的权限：" + text;
        case Kind::appBundleNotFound:
            return "安装包中未找到 .app 应用包";
        case Kind::targetHeldByAnotherApp:
            return "“" + path.string() + "”是另一个应用（" + text + "），不能用 " + actual + " 替换它";
        case Kind::diskFull:
            if (text.empty() || actual.empty()) return "磁盘空间不足，无法写入“" + path.string() + "”";
            return "磁盘空间不足，无法写入“" + path.string() + "”（需要 " + text + " 字节，可用 " + actual + " 字节）";
        case Kind::storage:
            return store ? store->description() : text;
        case Kind::fileSystem:
            return operation + "“" + path.string() + "”失败：" + errorCodeText(code);
        case Kind::transfer:
            return http ? http->description() : text;
        case Kind::processStart:
            return processStartError ? processStartError->description() : text;
        case Kind::trash:
            return text;
        case Kind::cancelled:
            return "操作已取消";
    }
    return text;
}

}  // namespace orvane
