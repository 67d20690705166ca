#pragma once
// The CMS signature of a code directory (DER, detached content).

#include <string>
#include <string_view>

#include "core/base/expected.hpp"

namespace orvane::platform {

// The common name of the certificate of the first signer; an error when the
// bytes are no CMS signed data, carry no signer certificate or it has no name.
Expected<std::string, std::string> cmsSignerCommonName(std::string_view der);

// Whether the signature is a valid signature over `content` by the signer's
// own certificate (carried in the signature). The certificate chain is not
// checked against a root of trust.
Expected<void, std::string> verifyCmsSignature(std::string_view der, std::string_view content);

}  // namespace orvane::platform
