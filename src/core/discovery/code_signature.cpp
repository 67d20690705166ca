#include "core/discovery/code_signature.hpp"

#include "core/discovery/text_encoding.hpp"
#include "core/text/unicode_text.hpp"

namespace orvane {

CodeSignatureResult interpretCodesignDisplay(int terminationStatus, std::string_view errorOutput) {
    // Output that is no valid UTF-8 counts as saying nothing.
    std::string_view text = isValidUTF8(errorOutput) ? errorOutput : std::string_view();
    if (terminationStatus != 0) {
        if (text::containsCaseInsensitive(text, "not signed")) return {CodeSignState::unsigned_, std::nullopt};
        return {CodeSignState::invalid, std::nullopt};
    }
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

CodeSignatureResult inspectCodeSignature(const std::filesystem::path& bundleURL,
                                         const platform::ProcessRunner& runner,
                                         const std::filesystem::path& toolPath, std::chrono::milliseconds timeLimit) {
    platform::ProcessOptions options;
    // Nothing else bounds how long the tool takes, and one bundle must not
    // stall a whole scan.
    options.timeLimit = timeLimit;
    auto outcome = runner.run(toolPath, {"-dv", "--verbose=2", bundleURL.string()}, options);
    if (!outcome || outcome->timedOut) return {CodeSignState::unknown, std::nullopt};
    return interpretCodesignDisplay(outcome->terminationStatus(), outcome->standardError);
}

}  // namespace orvane
