#pragma once
// Why a local build failed. description() is the one text the user sees.

#include <cstdint>
#include <optional>
#include <string>

#include "core/platform/process/process_runner.hpp"

namespace orvane {

struct WorkspaceBuildError {
    enum class Kind {
        scriptNotFound,    // path: the build script
        buildFailed,       // exitCode, tail: the last kept output lines
        builtAppNotFound,  // path: the project's "dist" folder
        processStart,      // the shell could not be started (passed on)
    };

    Kind kind = Kind::scriptNotFound;
    std::string path;
    std::int32_t exitCode = 0;
    std::string tail;
    std::optional<platform::ProcessStartError> processStartError;

    static WorkspaceBuildError scriptNotFound(std::string scriptPath);
    static WorkspaceBuildError buildFailed(std::int32_t exitCode, std::string tail);
    static WorkspaceBuildError builtAppNotFound(std::string distPath);
    static WorkspaceBuildError fromProcessStart(platform::ProcessStartError error);

    // "未找到构建脚本：<path>", "本地构建失败（退出码 <n>）：\n<tail>",
    // "构建完成但未在 dist 目录找到 .app 产物：<path>", or the start error's own.
    std::string description() const;
};

}  // namespace orvane
