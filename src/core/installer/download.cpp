// Download and digest: the release's archive into the staging folder, its
// SHA-256 computed as the bytes arrive.

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include "core/base/hex.hpp"
#include "core/installer/installer_steps.hpp"
#include "core/platform/http/parsed_url.hpp"
#include "core/text/percent.hpp"
#include "core/text/unicode_text.hpp"

namespace orvane {

namespace fs = std::filesystem;
using installer::copyItem;
using installer::injectedError;
using installer::kMaxDownloadBytes;
using installer::lastError;

namespace {

constexpr std::size_t kDownloadBlockBytes = 64 * 1024;
constexpr std::size_t kDigestChunkBytes = 1024 * 1024;
constexpr auto kDownloadIdleTimeout = std::chrono::seconds(60);
// A server that sends a byte now and then keeps the idle clock back for ever.
constexpr std::uint64_t kDownloadMinBytesPerSecond = 1024;
constexpr auto kDownloadSpeedWindow = std::chrono::seconds(60);
constexpr auto kReportInterval = std::chrono::milliseconds(120);
constexpr const char* kUserAgent = "OrvaneTools/0.1";

// SHA-256 fed as the bytes arrive.
class StreamingDigest {
public:
    // A failed allocation or init leaves ok_ false, so the constructor need not throw and finish()
    // reports the failure.
    StreamingDigest() : context_(EVP_MD_CTX_new(), &EVP_MD_CTX_free) {
        ok_ = context_ && EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) == 1;
    }
    void update(const char* data, std::size_t size) {
        if (ok_) ok_ = EVP_DigestUpdate(context_.get(), data, size) == 1;
    }
    // Nullopt if any earlier step failed, so a hash of only part of the data is never handed out.
    // Finalizing ends the context: call this once, after the last update.
    std::optional<std::string> finish() {
        if (!ok_) return std::nullopt;
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (EVP_DigestFinal_ex(context_.get(), digest, &length) != 1) return std::nullopt;
        return lowerHex(std::string_view(reinterpret_cast<const char*>(digest), length));
    }

private:
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context_;
    // Once false it stays false, and later updates are skipped.
    bool ok_ = false;
};

// The body size for the progress fraction, or -1 when it cannot be told. Only plain digits count:
// "12a" or a leading sign gives -1.
std::int64_t announcedLength(const platform::HttpResponseHead& head) {
    // With a content encoding the length is that of the encoded body.
    if (auto encoding = head.header("Content-Encoding"); encoding && *encoding != "identity") return -1;
    auto length = head.header("Content-Length");
    if (!length || length->empty()) return -1;
    std::int64_t value = 0;
    for (char c : *length) {
        if (c < '0' || c > '9') return -1;
        // Checked before the multiplication, as signed overflow is undefined. The largest value
        // let through is 922337203685477579, and ten times that plus 9 still fits in 64 bits.
        if (value > (INT64_MAX - 9) / 10) return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

}  // namespace

Expected<std::string, InstallerError> AtomicInstaller::sha256Hex(const fs::path& file) {
    // Non-blocking open: a FIFO planted under the name cannot stall us.
    platform::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.valid()) return unexpected(InstallerError::fileSystem("读取", file, lastError()));
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return unexpected(InstallerError::fileSystem("读取", file, lastError()));
    // Asked of the open descriptor, not the path, so the answer holds for the very file that is
    // read below.
    if (!S_ISREG(info.st_mode)) {
        return unexpected(InstallerError::fileSystem("读取", file, std::make_error_code(std::errc::invalid_argument)));
    }
    StreamingDigest digest;
    std::vector<char> chunk(kDigestChunkBytes);
    while (true) {
        ssize_t n = ::read(fd.get(), chunk.data(), chunk.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return unexpected(InstallerError::fileSystem("读取", file, lastError()));
        }
        if (n == 0) break;
        digest.update(chunk.data(), static_cast<std::size_t>(n));
    }
    auto hexDigest = digest.finish();
    if (!hexDigest) {
        return unexpected(InstallerError::fileSystem("计算摘要", file, std::make_error_code(std::errc::not_enough_memory)));
    }
    return std::move(*hexDigest);
}

Expected<void, InstallerError> AtomicInstaller::downloadFile(const std::string& address, const fs::path& destination,
                                                             bool allowPlainHTTP, std::string* digest,
                                                             const std::function<void(double)>& onProgress,
                                                             const platform::ProcessGroup* cancellation) const {
    const auto parsed = platform::parseURL(address);
    if (parsed && parsed->scheme == "file") {
        auto source = platform::localFilePath(*parsed);
        if (!source) return unexpected(InstallerError::invalidDownloadURL(address));
        if (std::error_code copied = copyItem(*source, destination)) {
            return unexpected(installer::copyFailure("复制", *source, destination, copied));
        }
        onProgress(0.6);
        return {};
    }

    platform::HttpRequest request;
    request.url = address;
    request.headers.push_back({"User-Agent", kUserAgent});
    request.connectTimeout = kDownloadIdleTimeout;
    request.idleTimeout = kDownloadIdleTimeout;
    request.totalTimeout = std::chrono::milliseconds::max();
    request.maxBodyBytes = kMaxDownloadBytes;
    request.minBytesPerSecond = kDownloadMinBytesPerSecond;
    request.speedWindow = kDownloadSpeedWindow;
    request.allowPlainHTTP = allowPlainHTTP;

    platform::UniqueFd file;
    std::optional<int> refusedStatus;
    std::optional<InstallerError> writeError;
    std::int64_t expected = -1;
    std::int64_t received = 0;
    std::optional<std::chrono::steady_clock::time_point> lastReport;
    std::string buffer;
    buffer.reserve(kDownloadBlockBytes);
    StreamingDigest streamed;

    const auto flush = [&]() -> bool {
        const char* p = buffer.data();
        std::size_t left = buffer.size();
        while (left > 0) {
            ssize_t n = ::write(file.get(), p, left);
            if (n < 0) {
                if (errno == EINTR) continue;
                writeError = installer::copyFailure("写入", destination, destination, lastError());
                return false;
            }
            p += n;
            left -= static_cast<std::size_t>(n);
        }
        if (digest) streamed.update(buffer.data(), buffer.size());
        received += static_cast<std::int64_t>(buffer.size());
        buffer.clear();
        faultPoint("download");
        return true;
    };

    platform::HttpStreamHandler handler;
    handler.onResponse = [&](const platform::HttpResponseHead& head) {
        if (head.status != 0 && !head.isSuccess()) {
            refusedStatus = head.status;
            return false;
        }
        expected = announcedLength(head);
        // Replaces a file at the path, never follows a link planted there.
        ::unlink(destination.c_str());
        file.reset(::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!file.valid()) {
            writeError = InstallerError::fileSystem("创建", destination, lastError());
            return false;
        }
        return true;
    };
    handler.onBody = [&](std::string_view chunk) {
        while (!chunk.empty()) {
            const std::size_t take = std::min(chunk.size(), kDownloadBlockBytes - buffer.size());
            buffer.append(chunk.substr(0, take));
            chunk.remove_prefix(take);
            if (buffer.size() < kDownloadBlockBytes) break;
            if (!flush()) return false;
            const auto now = std::chrono::steady_clock::now();
            if (expected > 0 && (!lastReport || now - *lastReport > kReportInterval)) {
                lastReport = now;
                onProgress(std::min(static_cast<double>(received) / static_cast<double>(expected) * 0.6, 0.6));
            }
        }
        return true;
    };

    if (cancellation) handler.shouldStop = [cancellation] { return cancellation->cancelled(); };

    auto head = platform_.httpClient->stream(request, handler);
    if (cancellation && cancellation->cancelled()) return unexpected(InstallerError::cancelled());
    if (refusedStatus) return unexpected(InstallerError::downloadFailed("HTTP " + std::to_string(*refusedStatus)));
    if (writeError) return unexpected(std::move(*writeError));
    if (!head) return unexpected(InstallerError::fromTransfer(std::move(head).error()));
    if (!file.valid()) {
        // An empty body still makes an (empty) archive file.
        handler.onResponse(*head);
        if (writeError) return unexpected(std::move(*writeError));
    }
    if (!buffer.empty() && !flush()) return unexpected(std::move(*writeError));
    if (digest) {
        auto finished = streamed.finish();
        if (!finished) return unexpected(InstallerError::fileSystem("计算摘要", destination, injectedError()));
        *digest = std::move(*finished);
    }
    onProgress(0.6);
    return {};
}

Expected<void, InstallerError> AtomicInstaller::downloadRelease(const ReleaseChannelInfo& release, const fs::path& archive,
                                                                const BundleRequest& request) const {
    const std::string& version = release.version;
    request.report(TaskPhase::downloading, 0.05, "正在下载 v" + version + "…");
    const bool checked = installer::hasDigest(release);
    const auto parsed = platform::parseURL(release.downloadURL);
    const bool streamed = !parsed || parsed->scheme != "file";
    std::string streamedDigest;
    auto downloaded = downloadFile(
        release.downloadURL, archive, checked, checked && streamed ? &streamedDigest : nullptr,
        [&](double fraction) {
            const int percent = text::wholePercent(fraction).value_or(0);
            request.report(TaskPhase::downloading, fraction,
                           "正在下载 v" + version + "（" + std::to_string(percent) + "%）");
        },
        request.cancellation.get());
    if (!downloaded) return unexpected(downloaded.error());
    if (!checked) return {};

    request.report(TaskPhase::verifying, 0.65, "正在校验 SHA-256 完整性…");
    std::string actual = std::move(streamedDigest);
    if (!streamed) {
        auto computed = sha256Hex(archive);
        if (!computed) return unexpected(computed.error());
        actual = std::move(*computed);
    }
    const std::string expectedDigest = text::trimmed(*release.sha256);
    if (text::lowercased(actual) != text::lowercased(expectedDigest)) {
        return unexpected(InstallerError::checksumMismatch(expectedDigest, actual));
    }
    faultPoint("digest");
    return {};
}

}  // namespace orvane
