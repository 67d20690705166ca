// What git prints for a workspace scan, and what a build script prints. The
// input holds the four git answers (branch, status, last commit, origin)
// separated by 0x1E, an answer beginning with "!" standing for a failed run;
// the remaining part is a build's output. Each text read from git is valid
// UTF-8 and trimmed, or absent when git failed or printed invalid UTF-8; the
// build's lines come out the same however the stream is cut into chunks, each
// valid UTF-8, trimmed, never blank and within the line limit.
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "core/devengine/local_workspace_engine.hpp"
#include "core/devengine/text_lines.hpp"
#include "core/text/utf8.hpp"
#include "fuzz_support.hpp"

using namespace orvane;

namespace {

class ScriptedGit final : public platform::ProcessRunner {
public:
    explicit ScriptedGit(std::vector<std::string_view> answers) : answers_(std::move(answers)) {}

protected:
    platform::ProcessOutcome runProcess(const std::filesystem::path&, const std::vector<std::string>&,
                                        const platform::ProcessOptions&) const override {
        std::string_view answer = next_ < answers_.size() ? answers_[next_] : std::string_view();
        ++next_;
        platform::ProcessResult result;
        result.exitCode = 0;
        if (answer.starts_with('!')) {
            result.exitCode = 1;
            answer.remove_prefix(1);
        }
        result.standardOutput = std::string(answer);
        return result;
    }

private:
    std::vector<std::string_view> answers_;
    mutable std::size_t next_ = 0;
};

bool isAsciiBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

void checkText(const std::optional<std::string>& value, std::string_view answer) {
    const bool usable = !answer.starts_with('!') && text::isValidUTF8(answer);
    FUZZ_CHECK(bool(value) == usable);
    if (!value) return;
    FUZZ_CHECK(text::isValidUTF8(*value));
    if (!value->empty()) FUZZ_CHECK(!isAsciiBlank(value->front()) && !isAsciiBlank(value->back()));
    FUZZ_CHECK(answer.find(*value) != std::string_view::npos);
}

std::vector<std::string> buildLines(std::string_view output, std::size_t cut1, std::size_t cut2) {
    std::vector<std::string> lines;
    devengine::OutputLineSplitter splitter([&](std::string line) { lines.push_back(std::move(line)); });
    cut1 = std::min(cut1, output.size());
    cut2 = std::min(std::max(cut2, cut1), output.size());
    splitter.feed(output.substr(0, cut1));
    splitter.feed(output.substr(cut1, cut2 - cut1));
    splitter.feed(output.substr(cut2));
    splitter.finish();
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto parts = fuzz::splitParts(fuzz::bytesOf(data, size), "\x1e", 5);
    while (parts.size() < 5) parts.push_back({});

    const std::filesystem::path project = fuzz::scratchFolder() / "project";
    std::filesystem::create_directories(project / ".git");
    LocalWorkspaceEngine engine(std::make_shared<ScriptedGit>(std::vector(parts.begin(), parts.begin() + 4)));
    const auto info = engine.inspectGitStatus(project);
    checkText(info.branch, parts[0]);
    checkText(info.lastCommit, parts[2]);
    checkText(info.remoteURL, parts[3]);
    FUZZ_CHECK(info.dirtyCount >= 0);
    const std::string_view status = parts[1];
    if (status.starts_with('!') || !text::isValidUTF8(status)) FUZZ_CHECK(info.dirtyCount == 0);
    FUZZ_CHECK(static_cast<std::size_t>(info.dirtyCount) <= devengine::splitAtNewlines(status).size());

    const std::string_view output = parts[4];
    const auto whole = buildLines(output, output.size(), output.size());
    for (const std::string& line : whole) {
        FUZZ_CHECK(!line.empty() && line.size() <= devengine::OutputLineSplitter::kMaxLineBytes);
        FUZZ_CHECK(text::isValidUTF8(line));
        FUZZ_CHECK(!isAsciiBlank(line.front()) && !isAsciiBlank(line.back()));
    }
    const std::size_t cut = size > 0 ? data[0] : 0;
    FUZZ_CHECK(buildLines(output, cut, cut * 3 + 1) == whole);
    FUZZ_CHECK(buildLines(output, 1, 2) == whole);
    return 0;
}
