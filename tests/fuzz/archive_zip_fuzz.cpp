// A downloaded zip, whole: unpacked by the real extractor into a temporary
// folder, nothing ever lands outside it, whatever the bytes.
#include "archive_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    orvane::fuzz::unpackAndCheck(orvane::fuzz::bytesOf(data, size));
    return 0;
}
