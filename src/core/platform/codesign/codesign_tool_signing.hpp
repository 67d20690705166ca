#pragma once
// The system's code-signing tool behind CodeSigning: display mode
// ("-dv --verbose=2 <bundle>") for inspect, "--verify --deep --strict <bundle>"
// for verify.
//
// inspect blocks until the tool has ended (at most the time limit) and never
// fails: a tool that cannot start, hangs past the limit or prints nothing
// conclusive gives `unknown`. verify waits for the tool without a limit.
// Any thread.

#include <chrono>
#include <filesystem>
#include <memory>
#include <string_view>

#include "core/platform/codesign/code_signing.hpp"
#include "core/platform/process/process_runner.hpp"

namespace orvane::platform {

inline const std::filesystem::path kCodesignToolPath = "/usr/bin/codesign";
inline constexpr std::chrono::milliseconds kCodesignTimeLimit = std::chrono::seconds(30);

// Maps what the tool reported in display mode: its termination status (exit
// code, or signal number) and its error stream, where display mode writes
// everything.
CodeSignatureResult interpretCodesignDisplay(int terminationStatus, std::string_view errorOutput);

class CodesignToolSigning final : public CodeSigning {
public:
    // Absent runner: posix_spawn.
    explicit CodesignToolSigning(std::shared_ptr<const ProcessRunner> runner = nullptr,
                                 std::filesystem::path toolPath = kCodesignToolPath,
                                 std::chrono::milliseconds inspectTimeLimit = kCodesignTimeLimit);

    CodeSignatureResult inspect(const std::filesystem::path& bundleURL) const override;
    // Status 0 passes; otherwise the tool's error stream trimmed at both ends.
    // A tool that cannot start fails with the start error's description.
    Expected<void, std::string> verify(const std::filesystem::path& bundleURL) const override;

    const std::filesystem::path& toolPath() const { return toolPath_; }

private:
    std::shared_ptr<const ProcessRunner> runner_;
    std::filesystem::path toolPath_;
    std::chrono::milliseconds inspectTimeLimit_;
};

}  // namespace orvane::platform
