#pragma once
// What signs an app bundle, and whether that signature holds.
//
// Where "/usr/bin/codesign" exists the system's tool answers; elsewhere the
// layer reads the bundle's own signature data (Mach-O code directories, CMS
// signers and the resource seal). Both operations block the calling thread
// and may run on any thread.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/base/expected.hpp"
#include "core/models/code_sign_state.hpp"

namespace orvane {

struct CodeSignatureResult {
    CodeSignState state = CodeSignState::unknown;
    // Only with developerID (the leaf certificate's name) and adHoc ("Ad-Hoc").
    std::optional<std::string> authority;

    friend bool operator==(const CodeSignatureResult&, const CodeSignatureResult&) = default;
};

namespace platform {

class CodeSigning {
public:
    virtual ~CodeSigning() = default;

    // The signing state of the bundle. Never fails: what cannot be read at all
    // is `unknown`.
    virtual CodeSignatureResult inspect(const std::filesystem::path& bundleURL) const = 0;

    // A strict, deep verification of the bundle's signature. The error is a
    // one-line reason naming the file and the check that failed.
    virtual Expected<void, std::string> verify(const std::filesystem::path& bundleURL) const = 0;
};

class ProcessRunner;

// The system's tool where `codesignToolPath` exists (run through `runner`,
// absent: posix_spawn), else our own reader and verifier.
std::shared_ptr<const CodeSigning> makeDefaultCodeSigning(
    const std::filesystem::path& codesignToolPath = "/usr/bin/codesign",
    std::shared_ptr<const ProcessRunner> runner = nullptr);

}  // namespace platform
}  // namespace orvane
