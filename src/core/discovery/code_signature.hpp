#pragma once
// The code-signing verdict on an app bundle, from the system's code-signing
// tool in display mode ("codesign -dv --verbose=2 <bundle>").
//
// Blocks the calling thread until the tool has ended (at most the time limit);
// any thread. Never fails: a tool that cannot start, hangs past the limit or
// prints nothing conclusive gives `unknown`.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/models/code_sign_state.hpp"
#include "core/platform/codesign/code_signing.hpp"
#include "core/platform/process/process_runner.hpp"

namespace orvane {

inline const std::filesystem::path kCodesignToolPath = "/usr/bin/codesign";
inline constexpr std::chrono::milliseconds kCodesignTimeLimit = std::chrono::seconds(30);

// Maps what the tool reported: its termination status (exit code, or signal
// number) and its error stream, where display mode writes everything.
CodeSignatureResult interpretCodesignDisplay(int terminationStatus, std::string_view errorOutput);

CodeSignatureResult inspectCodeSignature(const std::filesystem::path& bundleURL,
                                         const platform::ProcessRunner& runner,
                                         const std::filesystem::path& toolPath = kCodesignToolPath,
                                         std::chrono::milliseconds timeLimit = kCodesignTimeLimit);

}  // namespace orvane
