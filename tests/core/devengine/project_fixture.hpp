#pragma once
// Source projects and git repositories for the workspace engine's tests.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/platform/process/process_runner.hpp"
#include "support/temp_dir.hpp"

namespace orvane::testing {

// <workspace>/<name> with Package.swift and scripts/<scriptName> holding `script`.
inline std::filesystem::path writeProject(const std::filesystem::path& workspace, const std::string& name,
                                          const std::string& script = "#!/bin/bash\n",
                                          const std::string& scriptName = "build-app.sh") {
    std::filesystem::path root = workspace / name;
    writeFile(root / "Package.swift", "// swift-tools-version:5.9\n");
    writeFile(root / "scripts" / scriptName, script);
    return root;
}

// Runs git in `folder` with a fixed identity and no user or system configuration.
inline std::string git(const std::filesystem::path& folder, const std::vector<std::string>& arguments) {
    platform::ProcessOptions options;
    options.workingDirectory = folder;
    options.environment = {{"GIT_AUTHOR_NAME", "Test"},        {"GIT_AUTHOR_EMAIL", "test@example.invalid"},
                           {"GIT_COMMITTER_NAME", "Test"},     {"GIT_COMMITTER_EMAIL", "test@example.invalid"},
                           {"GIT_CONFIG_GLOBAL", "/dev/null"}, {"GIT_CONFIG_NOSYSTEM", "1"}};
    auto outcome = platform::PosixProcessRunner().run("/usr/bin/git", arguments, options);
    if (!outcome || !outcome->succeeded()) {
        ADD_FAILURE() << "git failed: " << (outcome ? outcome->standardError : outcome.error().description());
        return {};
    }
    return outcome->standardOutput;
}

// A repository on branch "main" with one commit of everything in the folder.
inline std::string commitAll(const std::filesystem::path& folder, const std::string& subject) {
    git(folder, {"init", "-q", "-b", "main"});
    git(folder, {"add", "-A"});
    git(folder, {"commit", "-q", "-m", subject});
    return git(folder, {"rev-parse", "--short", "HEAD"});
}

}  // namespace orvane::testing
