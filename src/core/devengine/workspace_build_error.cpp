/*
 * Builds build-failure values through one factory per kind, each filling only the fields that its
 * message needs and leaving the others at their defaults. description() then picks the text by
 * kind, so a value should come from a factory to keep kind and fields in step.
 */
#include "core/devengine/workspace_build_error.hpp"

namespace orvane {

WorkspaceBuildError WorkspaceBuildError::scriptNotFound(std::string scriptPath) {
    WorkspaceBuildError e;
    e.kind = Kind::scriptNotFound;
    e.path = std::move(scriptPath);
    return e;
}

WorkspaceBuildError WorkspaceBuildError::buildFailed(std::int32_t exitCode, std::string tail) {
    WorkspaceBuildError e;
    e.kind = Kind::buildFailed;
    e.exitCode = exitCode;
    e.tail = std::move(tail);
    return e;
}

WorkspaceBuildError WorkspaceBuildError::builtAppNotFound(std::string distPath) {
    WorkspaceBuildError e;
    e.kind = Kind::builtAppNotFound;
    e.path = std::move(distPath);
    return e;
}

WorkspaceBuildError WorkspaceBuildError::fromProcessStart(platform::ProcessStartError error) {
    WorkspaceBuildError e;
    e.kind = Kind::processStart;
    // Must come before the move below, which may leave executable empty.
    e.path = error.executable.string();
    e.processStartError = std::move(error);
    return e;
}

std::string WorkspaceBuildError::description() const {
    switch (kind) {
        case Kind::scriptNotFound:
            return "未找到构建脚本：" + path;
        case Kind::buildFailed:
            return "本地构建失败（退出码 " + std::to_string(exitCode) + "）：\n" + tail;
        case Kind::builtAppNotFound:
            return "构建完成但未在 dist 目录找到 .app 产物：" + path;
        case Kind::processStart:
            // The fallback covers a value whose kind was set without a stored start error.
            return processStartError ? processStartError->description() : "无法启动 " + path;
    }
    return {};
}

}  // namespace orvane
