// The CMS signature of a code directory. Input: two bytes of big-endian
// length, that many bytes of DER, then the signed content. A signature that
// verifies stops verifying when one byte of the content changes or a byte is
// added; a signer's name, when there is one, is never empty.
#include <string>

#include "core/platform/codesign/cms_signature.hpp"
#include "fuzz_support.hpp"

using namespace orvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::size_t length = std::min<std::size_t>((std::size_t{data[0]} << 8) | data[1], size - 2);
    const std::string_view der = fuzz::bytesOf(data + 2, length);
    const std::string content(fuzz::bytesOf(data + 2 + length, size - 2 - length));

    auto name = platform::cmsSignerCommonName(der);
    if (name) FUZZ_CHECK(!name->empty());
    auto verified = platform::verifyCmsSignature(der, content);
    if (!verified) {
        FUZZ_CHECK(!verified.error().empty());
        return 0;
    }
    std::string longer = content + '\n';
    FUZZ_CHECK(!platform::verifyCmsSignature(der, longer));
    if (!content.empty()) {
        std::string changed = content;
        changed[changed.size() / 2] = static_cast<char>(changed[changed.size() / 2] ^ 0x01);
        FUZZ_CHECK(!platform::verifyCmsSignature(der, changed));
    }
    return 0;
}
