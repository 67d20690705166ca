#pragma once
// The exit statuses of `orvane`, decided in this one place.

namespace orvane::cli {

enum class ExitStatus {
    success,  // help; a listing printed; an action that succeeded; quit of a found tool; export written
    failure,  // an action that failed; quit of an unknown tool; a failed export; output that could not be written
    usage,    // a usage error, an unknown command or subcommand
};

constexpr int exitCode(ExitStatus status) {
    switch (status) {
        case ExitStatus::success: return 0;
        case ExitStatus::failure: return 1;
        case ExitStatus::usage: return 2;
    }
    return 1;
}

// A command that succeeded but whose output was lost has not done its job.
constexpr ExitStatus withOutputState(ExitStatus status, bool standardOutputFailed) {
    return status == ExitStatus::success && standardOutputFailed ? ExitStatus::failure : status;
}

}  // namespace orvane::cli
