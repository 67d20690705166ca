/*
 * Chooses between the external signing tool and the in-process verifier by whether the tool's path
 * exists at the time of the call.
 */
#include "core/platform/codesign/code_signing.hpp"

#include <sys/stat.h>

#include "core/platform/codesign/bundle_signature_verifier.hpp"
#include "core/platform/codesign/codesign_tool_signing.hpp"

namespace orvane::platform {

std::shared_ptr<const CodeSigning> makeDefaultCodeSigning(const std::filesystem::path& codesignToolPath,
                                                          std::shared_ptr<const ProcessRunner> runner) {
    struct stat info {};
    // Any stat failure, a dangling link included, selects the verifier; a directory or
    // non-executable file still selects the tool.
    if (::stat(codesignToolPath.c_str(), &info) == 0) {
        return std::make_shared<CodesignToolSigning>(std::move(runner), codesignToolPath);
    }
    return std::make_shared<BundleSignatureVerifier>();
}

}  // namespace orvane::platform
