#pragma once
// Our own reader and verifier of a bundle's signature data, for machines
// without the system's code-signing tool.
//
// It reads the main executable's embedded signature (every slice of a Mach-O
// image: code directories, the CMS signer, the blobs the special slots bind)
// and the resource seal, and for verify also every code page, every sealed
// file, symbolic link and nested piece of code (Frameworks, Helpers, PlugIns,
// XPCServices and nested .app bundles).
//
// inspect is a display reading, as the system tool's display mode is: it reads
// the headers of the signature data (code directories, the CMS signer's
// certificate) and parses the seal, and verifies nothing, so it costs the same
// for a large executable as for a small one: what does not parse is invalid,
// what parses is shown. verify checks everything: every code page, the special
// slots, the signer's signature over every code directory, the carried
// certificates signing each other, the seal and nested code.
//
// Not checked: the signer's certificate chain against any root of trust,
// signing times, and the designated requirement.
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
