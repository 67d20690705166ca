#pragma once
// Our own reader and verifier of a bundle's signature data, for machines
// without the system's code-signing tool.
//
// It reads the main executable's embedded signature (every slice of a Mach-O
// image: code directories, the CMS signer, the blobs the special slots bind)
// and the resource seal, and for verify also every sealed file, symbolic link
// and nested piece of code (Frameworks, Helpers, PlugIns, XPCServices and
// nested .app bundles).
//
// Not checked: the signer's certificate chain against any root of trust,
// signing times, and the designated requirement. A CMS signature is checked to
// be a valid signature over the code directory by the certificate it carries.
//
// A bundle without any signature data passes verify and inspects as unsigned.
// Stateless; any thread; blocks while it reads and hashes.

#include "core/platform/codesign/code_signing.hpp"

namespace orvane::platform {

class BundleSignatureVerifier final : public CodeSigning {
public:
    CodeSignatureResult inspect(const std::filesystem::path& bundleURL) const override;
    Expected<void, std::string> verify(const std::filesystem::path& bundleURL) const override;
};

}  // namespace orvane::platform
