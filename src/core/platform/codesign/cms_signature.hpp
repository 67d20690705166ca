#pragma once
// The CMS signature of a code directory (DER, detached content).

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/expected.hpp"

namespace orvane::platform {

// What a signature that holds says about its signer.
struct CmsSigner {
    std::string commonName;  // of the leaf certificate
    // The code-directory hashes the signer's signed attributes name: the
    // truncated ones of the plist attribute (20 bytes each), and the full ones
    // of the per-type attribute with their digest's OpenSSL NID.
    std::vector<std::string> truncatedCodeDirectoryHashes;
    std::vector<std::pair<int, std::string>> codeDirectoryHashes;

    // Whether an attribute names a code directory whose truncated hash is
    // `cdhash` and whose full hash under digest `nid` is `fullHash`.
    bool names(std::string_view cdhash, int nid, std::string_view fullHash) const;
};

// The common name of the signer's certificate as the signature carries it,
// for a display: nothing is verified. An error when the bytes are no CMS
// signed data, carry no signer certificate or it has no name.
Expected<std::string, std::string> cmsSignerCommonName(std::string_view der);

// Checks that the bytes are a valid signature over `content` by the signer's
// certificate, and that each certificate the signature carries, from the
// signer's up, is signed by the next one it carries, up to one that signs
// itself. There is no root of trust: what is checked is that the carried
// certificates hold together, so a changed name cannot pass.
Expected<CmsSigner, std::string> verifyCmsSignature(std::string_view der, std::string_view content);

}  // namespace orvane::platform
