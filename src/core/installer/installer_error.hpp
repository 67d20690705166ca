#pragma once
// Why an installer operation failed. The installer's own cases carry their
// payload; failures of the pieces underneath (the store, the file system, the
// HTTP layer, a tool that could not start, the Trash) are passed on with their
// own error. description() is the one text the user sees.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "core/platform/http/http_client.hpp"
#include "core/platform/process/process_runner.hpp"
#include "core/storage/atomic_file_store.hpp"

namespace orvane {

struct InstallerError {
    enum class Kind {
        invalidDownloadURL,    // text: the address
        downloadFailed,        // text
        checksumMismatch,      // text: expected, actual: computed
        extractionFailed,      // text: the unpacker's error output
        bundleIdMismatch,      // text: expected, actual: read from the bundle
        codeSignatureInvalid,  // text: the verifier's reason
        backupNotFound,        // text: a snapshot id or version
        targetNotWritable,     // text: a folder path
        appBundleNotFound,
        targetHeldByAnotherApp,  // path: the target, text: its bundle id, actual: the incoming one
        diskFull,                // path: where the copy goes, text: bytes needed, actual: bytes free
        // Passed on from underneath.
        storage,       // store
        fileSystem,    // operation, path, code
        transfer,      // http
        processStart,  // processStartError
        trash,         // text: the Trash's description
        cancelled,     // the caller stopped the install before its replacement began
    };

    Kind kind = Kind::appBundleNotFound;
    std::string text;
    std::string actual;
    std::string operation;
    std::filesystem::path path;
    std::error_code code;
    std::optional<StoreError> store;
    std::optional<platform::HttpError> http;
    std::optional<platform::ProcessStartError> processStartError;

    static InstallerError invalidDownloadURL(std::string address) { return withText(Kind::invalidDownloadURL, std::move(address)); }
    static InstallerError downloadFailed(std::string text) { return withText(Kind::downloadFailed, std::move(text)); }
    static InstallerError checksumMismatch(std::string expected, std::string actual);
    static InstallerError extractionFailed(std::string output) { return withText(Kind::extractionFailed, std::move(output)); }
    static InstallerError bundleIdMismatch(std::string expected, std::string actual);
    static InstallerError codeSignatureInvalid(std::string reason) { return withText(Kind::codeSignatureInvalid, std::move(reason)); }
    static InstallerError backupNotFound(std::string text) { return withText(Kind::backupNotFound, std::move(text)); }
    static InstallerError targetNotWritable(std::string folder) { return withText(Kind::targetNotWritable, std::move(folder)); }
    static InstallerError appBundleNotFound() { return InstallerError{}; }
    static InstallerError cancelled() { return withText(Kind::cancelled, {}); }
    static InstallerError targetHeldByAnotherApp(std::filesystem::path target, std::string existingBundleId,
                                                 std::string incomingBundleId);
    // `needed` and `available` in bytes; `available` absent when the copy
    // itself ran out of space.
    static InstallerError diskFull(std::filesystem::path destination, std::optional<std::uint64_t> needed,
                                   std::optional<std::uint64_t> available);
    static InstallerError fromStore(StoreError error);
    static InstallerError fileSystem(std::string operation, std::filesystem::path path, std::error_code code);
    static InstallerError fromTransfer(platform::HttpError error);
    static InstallerError fromProcessStart(platform::ProcessStartError error);
    static InstallerError fromTrash(std::string description) { return withText(Kind::trash, std::move(description)); }

    // Chinese, for receipts and the banner. A digest shows its first 12
    // user-perceived characters followed by "…".
    std::string description() const;

private:
    static InstallerError withText(Kind kind, std::string text) {
        InstallerError e;
        e.kind = kind;
        e.text = std::move(text);
        return e;
    }
};

}  // namespace orvane
