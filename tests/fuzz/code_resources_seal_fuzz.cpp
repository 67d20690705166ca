// The resource seal of a bundle: every path it accepts stays below the code
// root, and every hash has its digest's size.
#include <filesystem>

#include "core/platform/codesign/code_resources_seal.hpp"
#include "fuzz_support.hpp"

using namespace orvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto seal = platform::parseCodeResourcesSeal(fuzz::bytesOf(data, size));
    if (!seal) {
        FUZZ_CHECK(!seal.error().empty());
        return 0;
    }
    for (const auto& [path, entry] : seal->files) {
        FUZZ_CHECK(!path.empty() && path.front() != '/' && path.back() != '/');
        FUZZ_CHECK(path.find('\0') == std::string::npos);
        for (const auto& component : std::filesystem::path(path)) {
            FUZZ_CHECK(component != "." && component != ".." && !component.empty());
        }
        FUZZ_CHECK(path.find("//") == std::string::npos);
        if (entry.hash2) FUZZ_CHECK(entry.hash2->size() == 32);
        if (entry.cdhash) FUZZ_CHECK(entry.cdhash->size() == 20);
    }
    return 0;
}
