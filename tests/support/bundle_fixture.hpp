/*
 * Lays out small bundles on disk and stands in for the workspace, application and process-runner
 * interfaces. The writers go from a property list or raw bytes to files under one bundle folder,
 * and utf16 prepares bytes for strings files. The workspace and runner fakes log calls in mutable
 * members, because the interface methods are const, and guard those members with a mutex. Their
 * getters return copies, so a test can inspect the log while other threads still call in.
 */
#pragma once
// Builds app bundles and strings files in a test folder, and fakes of the
// platform pieces the scanner uses.

#include <plist/plist.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/platform/process/process_runner.hpp"
#include "core/platform/process/workspace.hpp"
#include "support/plist_fixture.hpp"
#include "support/temp_dir.hpp"

namespace orvane::testing {

// <folder>/<fileName> with Contents/Info.plist written from `info` (freed).
inline std::filesystem::path writeBundle(const std::filesystem::path& folder, const std::string& fileName,
                                         plist_t info, bool binary = false) {
    std::filesystem::path bundle = folder / fileName;
    // Creating the MacOS folder also creates Contents, which Info.plist goes into. The folder
    // itself stays empty.
    std::filesystem::create_directories(bundle / "Contents" / "MacOS");
    // Ownership of `info` ends here, so a caller must neither use nor free it afterwards.
    writeFile(bundle / "Contents" / "Info.plist", serialisePlist(info, binary));
    return bundle;
}

// Converts the map to a dictionary node and hands that node to the overload above, which consumes
// it.
inline std::filesystem::path writeBundle(const std::filesystem::path& folder, const std::string& fileName,
                                         const std::map<std::string, std::string>& info, bool binary = false) {
    return writeBundle(folder, fileName, textDictionary(info), binary);
}

// Contents/Resources/<language>.lproj/InfoPlist.strings, bytes as given.
inline void writeStrings(const std::filesystem::path& bundle, const std::string& language, std::string_view bytes) {
    // The language is the bare folder stem: "en" becomes en.lproj. Combine with utf16 to get a
    // file in either byte order.
    writeFile(bundle / "Contents" / "Resources" / (language + ".lproj") / "InfoPlist.strings", bytes);
}

// UTF-8 text as UTF-16 bytes, optionally with a byte-order mark. (ASCII and BMP only.)
inline std::string utf16(std::string_view utf8, bool bigEndian, bool withMark) {
    std::u16string units;
    for (std::size_t i = 0; i < utf8.size();) {
        // Without the cast, a signed char would make bytes from 0x80 up negative and send them
        // down the ASCII branch.
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        char32_t scalar;
        if (c < 0x80) {
            scalar = c;
            i += 1;
        } else if (c < 0xE0) {
            // C3 A9 gives (0x03 << 6) | 0x29 = 0xE9. The input must end on a whole sequence,
            // because the following bytes are read without a length check.
            scalar = ((c & 0x1F) << 6) | (utf8[i + 1] & 0x3F);
            i += 2;
        } else {
            // E2 82 AC gives 0x2000 | 0x80 | 0x2C = 0x20AC.
            scalar = ((c & 0x0F) << 12) | ((utf8[i + 1] & 0x3F) << 6) | (utf8[i + 2] & 0x3F);
            i += 3;
        }
        units.push_back(static_cast<char16_t>(scalar));
    }
    std::string out;
    auto put = [&](char16_t unit) {
        char high = static_cast<char>(unit >> 8);
        char low = static_cast<char>(unit & 0xFF);
        // 0x20AC is written as 20 AC in big-endian order and AC 20 in little-endian order.
        out += bigEndian ? high : low;
        out += bigEndian ? low : high;
    };
    // The mark takes the same path as the text, so its own bytes (FE FF or FF FE) reveal the order
    // used.
    if (withMark) put(0xFEFF);
    for (char16_t unit : units) put(unit);
    return out;
}

class FakeRunningApplication final : public platform::RunningApplication {
public:
    FakeRunningApplication(std::int32_t pid, std::optional<std::string> bundleIdentifier, bool terminated = false)
        : pid_(pid), bundleIdentifier_(std::move(bundleIdentifier)), terminated_(terminated) {}

    std::int32_t processIdentifier() const override { return pid_; }
    std::optional<std::string> bundleIdentifier() const override { return bundleIdentifier_; }
    std::filesystem::path bundleURL() const override { return "/Applications/Fake.app"; }
    bool isTerminated() const override { return terminated_; }
    // Reports success for a live application but leaves terminated_ alone, so isTerminated() keeps
    // the constructor's answer.
    bool terminate() override { return !terminated_; }
    bool forceTerminate() override { return !terminated_; }

private:
    std::int32_t pid_;
    std::optional<std::string> bundleIdentifier_;
    bool terminated_;
};

class FakeWorkspace final : public platform::Workspace {
public:
    explicit FakeWorkspace(std::vector<std::shared_ptr<platform::RunningApplication>> apps = {})
        : apps_(std::move(apps)) {}

    std::vector<std::shared_ptr<platform::RunningApplication>> runningApplications() const override {
        std::lock_guard lock(mutex_);
        // Counted under the same lock as the copy, so concurrent scans are not lost from the
        // total.
        ++calls_;
        return apps_;
    }
    int calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

    struct OpenRequest {
        std::filesystem::path bundleURL;
        bool activate = false;
        // Lets a test compare the whole opens() list with an expected one.
        friend bool operator==(const OpenRequest&, const OpenRequest&) = default;
    };

    // Recorded, and answered with success (or the error set below).
    Expected<void, std::string> openApplication(const std::filesystem::path& bundleURL,
                                                bool activate) const override {
        std::lock_guard lock(mutex_);
        // Logged before the error is looked at, so refused opens appear in opens() too.
        opens_.push_back({bundleURL, activate});
        if (openError_) return unexpected(*openError_);
        return {};
    }
    Expected<void, std::string> revealItem(const std::filesystem::path& url) const override {
        std::lock_guard lock(mutex_);
        // Unaffected by failOpensWith: revealing succeeds regardless.
        reveals_.push_back(url);
        return {};
    }
    void failOpensWith(std::optional<std::string> error) {
        std::lock_guard lock(mutex_);
        // Passing nullopt makes later opens succeed again.
        openError_ = std::move(error);
    }
    std::vector<OpenRequest> opens() const {
        std::lock_guard lock(mutex_);
        return opens_;
    }
    std::vector<std::filesystem::path> reveals() const {
        std::lock_guard lock(mutex_);
        return reveals_;
    }

private:
    // Not changed after construction. Copies of the list share the same application objects.
    std::vector<std::shared_ptr<platform::RunningApplication>> apps_;
    mutable std::mutex mutex_;
    mutable int calls_ = 0;
    mutable std::vector<OpenRequest> opens_;
    mutable std::vector<std::filesystem::path> reveals_;
    std::optional<std::string> openError_;
};

// Answers every run with the same result and remembers the command lines.
class RecordingRunner final : public platform::ProcessRunner {
public:
    explicit RecordingRunner(platform::ProcessResult reply) : reply_(std::move(reply)) {}

    std::vector<std::vector<std::string>> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

protected:
    platform::ProcessOutcome runProcess(const std::filesystem::path& executable,
                                        const std::vector<std::string>& arguments,
                                        const platform::ProcessOptions&) const override {
        std::lock_guard lock(mutex_);
        // The executable leads its arguments, so running /bin/ls with -l is stored as {"/bin/ls",
        // "-l"}. The process options are not recorded.
        std::vector<std::string> line{executable.string()};
        line.insert(line.end(), arguments.begin(), arguments.end());
        calls_.push_back(std::move(line));
        return reply_;
    }

private:
    platform::ProcessResult reply_;
    mutable std::mutex mutex_;
    mutable std::vector<std::vector<std::string>> calls_;
};

}  // namespace orvane::testing
