#pragma once
// The running applications of the current user, and asking them to quit.
//
// An application is a process whose executable lies in an app bundle
// (<name>.app/Contents/MacOS/<file>). Entries are references to one process:
// once it has exited they say so and never signal another process that got
// the same id. All calls may be made from any thread.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane::platform {

class RunningApplication {
public:
    virtual ~RunningApplication() = default;

    virtual std::int32_t processIdentifier() const = 0;
    // From the bundle's Info.plist; absent when it names none.
    virtual std::optional<std::string> bundleIdentifier() const = 0;
    // The .app folder the executable lies in.
    virtual std::filesystem::path bundleURL() const = 0;
    // True once the process has exited (a zombie counts as exited). Asked live.
    virtual bool isTerminated() const = 0;
    // Asks the application to quit (SIGTERM). False when the request could not
    // be delivered, for example because the process has already exited.
    virtual bool terminate() = 0;
    // Ends it at once (SIGKILL). False as for terminate().
    virtual bool forceTerminate() = 0;
};

class Workspace {
public:
    virtual ~Workspace() = default;

    // A fresh snapshot each call, in ascending process-id order.
    virtual std::vector<std::shared_ptr<RunningApplication>> runningApplications() const = 0;
};

}  // namespace orvane::platform
