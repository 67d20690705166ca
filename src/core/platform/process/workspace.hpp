#pragma once
// The running applications of the current user, asking them to quit, opening
// apps and showing items in the file manager.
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

#include "core/base/expected.hpp"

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

    // Starts the app of the bundle at `bundleURL` unless a copy of it already
    // runs; then, with `activate`, that copy is brought forward where this can
    // be done, and otherwise left as it is. Never starts a second copy.
    // Returns once the app has been started, without waiting for it. The
    // error is a description for the user.
    virtual Expected<void, std::string> openApplication(const std::filesystem::path& bundleURL,
                                                        bool activate) const = 0;

    // Shows the item selected in the file manager (its folder, where the item
    // cannot be selected). Returns once the request has been handed on; an
    // error only when nothing could take it.
    virtual Expected<void, std::string> revealItem(const std::filesystem::path& url) const = 0;
};

}  // namespace orvane::platform
