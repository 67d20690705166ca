/*
 * Runs the code-signing tool as a child process and turns its termination status and error stream
 * into a signing state or a verification result. Both methods go through one shared runner and
 * change no member. For inspect, the captured output passes to interpretCodesignDisplay, a plain
 * function of status and text. Tool output is used as text only once it has proved to be
 * well-formed UTF-8.
 */
#include "core/platform/codesign/codesign_tool_signing.hpp"

#include <unicode/ustring.h>

#include "core/text/unicode_text.hpp"

namespace orvane::platform {

namespace {

// Well-formed UTF-8 (ICU's strict conversion refuses overlong forms,
// surrogates and values above U+10FFFF).
bool isWellFormedUTF8(std::string_view bytes) {
    if (bytes.empty()) return true;
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    if (bytes.size() > static_cast<std::size_t>(INT32_MAX)) return false;
    // A null destination of capacity 0 makes ICU only measure the result, so valid non-empty input
    // ends in a buffer overflow status. That counts as success here, while an illegal sequence
    // gives a different error.
    u_strFromUTF8(nullptr, 0, &length, bytes.data(), static_cast<int32_t>(bytes.size()), &status);
    return status == U_BUFFER_OVERFLOW_ERROR || U_SUCCESS(status);
}

}  // namespace

CodeSignatureResult interpretCodesignDisplay(int terminationStatus, std::string_view errorOutput) {
    // Output that is no valid UTF-8 counts as saying nothing.
    std::string_view text = isWellFormedUTF8(errorOutput) ? errorOutput : std::string_view();
    if (terminationStatus != 0) {
        if (text::containsCaseInsensitive(text, "not signed")) return {CodeSignState::unsigned_, std::nullopt};
        return {CodeSignState::invalid, std::nullopt};
    }
    // Tested before the authority lines, so output that has both is reported as ad-hoc.
    if (text.find("Signature=adhoc") != std::string_view::npos) return {CodeSignState::adHoc, "Ad-Hoc"};
    constexpr std::string_view authorityPrefix = "Authority=";
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.substr(0, authorityPrefix.size()) == authorityPrefix) {
            // The first authority line names the leaf certificate, whoever issued it.
            return {CodeSignState::developerID, std::string(line.substr(authorityPrefix.size()))};
        }
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return {CodeSignState::unknown, std::nullopt};
}

CodesignToolSigning::CodesignToolSigning(std::shared_ptr<const ProcessRunner> runner, std::filesystem::path toolPath,
                                         std::chrono::milliseconds inspectTimeLimit)
    : runner_(runner ? std::move(runner) : std::make_shared<PosixProcessRunner>()),
      toolPath_(std::move(toolPath)),
      inspectTimeLimit_(inspectTimeLimit) {}

CodeSignatureResult CodesignToolSigning::inspect(const std::filesystem::path& bundleURL) const {
    ProcessOptions options;
    // Nothing else bounds how long the tool takes, and one bundle must not
    // stall a whole scan.
    options.timeLimit = inspectTimeLimit_;
    auto outcome = runner_->run(toolPath_, {"-dv", "--verbose=2", bundleURL.string()}, options);
    // A timeout is sorted out before the status is looked at, because interpretCodesignDisplay
    // reads a nonzero status without "not signed" as invalid.
    if (!outcome || outcome->timedOut) return {CodeSignState::unknown, std::nullopt};
    return interpretCodesignDisplay(outcome->terminationStatus(), outcome->standardError);
}

Expected<void, std::string> CodesignToolSigning::verify(const std::filesystem::path& bundleURL) const {
    auto outcome = runner_->run(toolPath_, {"--verify", "--deep", "--strict", bundleURL.string()});
    if (!outcome) return unexpected(outcome.error().description());
    if (outcome->terminationStatus() == 0) return {};
    const std::string& errors = outcome->standardError;
    // Error output that is not UTF-8 gives an empty reason, but the result is still a failure.
    return unexpected(isWellFormedUTF8(errors) ? text::trimmed(errors) : std::string());
}

}  // namespace orvane::platform
