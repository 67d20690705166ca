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
// inspect is a display reading: it reads the signature data, checks that the
// signer's signature holds over every code directory and that the certificates
// it carries sign each other, and the special slots (Info.plist, seal), but
// hashes no code page, so it costs the same for a large executable as for a
// small one. verify checks everything.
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
