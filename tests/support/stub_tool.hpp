#pragma once
// Stand-ins for external tools: a small /bin/sh script that appends its
// arguments to a log file, prints given texts and exits with a given status.


#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace orvane::testing {

struct StubToolBehaviour {
    int exitCode = 0;
    std::string standardOutput;
    std::string standardError;
    // Shell commands run after the arguments are logged ("$1" and so on are
    // the tool's arguments), for stubs that must leave files behind.
    std::string script;
};

inline std::string shellQuoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

// Writes an executable script at `tool`; each run appends one call to `log`.
inline void writeStubTool(const std::filesystem::path& tool, const std::filesystem::path& log,
                          const StubToolBehaviour& behaviour = {}) {
    std::string text = "#!/bin/sh\n";
    text += "{ echo '>>> call'; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } >> " + shellQuoted(log.string()) +
            "\n";
    text += behaviour.script + "\n";
    text += "printf '%s' " + shellQuoted(behaviour.standardOutput) + "\n";
    text += "printf '%s' " + shellQuoted(behaviour.standardError) + " >&2\n";
    text += "exit " + std::to_string(behaviour.exitCode) + "\n";
    writeFile(tool, text);
    std::filesystem::permissions(tool, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                           std::filesystem::perms::group_exec);
}

// Every logged call, each as its argument list (arguments hold no line breaks).
inline std::vector<std::vector<std::string>> stubToolCalls(const std::filesystem::path& log) {
    std::vector<std::vector<std::string>> calls;
    if (!std::filesystem::exists(log)) return calls;
    std::string text = readFile(log);
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        if (line == ">>> call") {
            calls.emplace_back();
        } else if (!calls.empty()) {
            calls.back().push_back(line);
        }
        at = end + 1;
    }
    return calls;
}

}  // namespace orvane::testing
