#pragma once
// Runs the real `orvane` binary (ORVANE_CLI) in a CliHome and captures what it
// printed and how it ended.

#include <filesystem>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/types.h>
#include <vector>

#include "cli_fixture.hpp"

namespace orvane::testing {

struct CliResult {
    int status = -1;  // the exit code; -1 when the program did not exit normally
    std::optional<int> signal;
    std::string out;
    std::string err;
};

CliResult runOrvane(const CliHome& home, const std::vector<std::string>& arguments,
                    const std::optional<std::filesystem::path>& workingDirectory = std::nullopt);

// For the runs ProcessRunner cannot set up: standard output a pipe whose
// reader is already gone, or a file (/dev/full); standard descriptors that
// are closed; or a cap on the size of files the program writes (RLIMIT_FSIZE,
// with SIGXFSZ ignored so the write fails with EFBIG; the cap holds for root
// too). A stream is not captured when its reader is gone, it goes to a file
// or it is closed.
struct RawRunOptions {
    bool standardOutputReaderClosed = false;
    std::optional<std::filesystem::path> standardOutputFile;
    std::vector<int> closedDescriptors;  // among 0, 1, 2
    std::optional<rlim_t> fileSizeLimit;
    std::optional<std::filesystem::path> workingDirectory;
};
CliResult runOrvaneRaw(const CliHome& home, const std::vector<std::string>& arguments, const RawRunOptions& options);

// An app started from a bundle's executable, as a user would, until the object goes.
class RunningApp {
public:
    explicit RunningApp(const std::filesystem::path& executable);
    ~RunningApp();
    RunningApp(const RunningApp&) = delete;
    RunningApp& operator=(const RunningApp&) = delete;

    // Waits (without limit: the test's own timeout guards it) until it has exited.
    int waitForExit();

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
};

}  // namespace orvane::testing
