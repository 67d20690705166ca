// Version texts from catalogs and bundles: three versions cut from one input
// are ordered consistently (never both a < b and b < a, < is transitive,
// equal versions compare alike against a third and hash alike), and every
// text yields a version.
#include "core/models/semantic_version.hpp"
#include "fuzz_support.hpp"

using namespace orvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto parts = fuzz::splitParts(fuzz::bytesOf(data, size), "\n", 3);
    while (parts.size() < 3) parts.push_back({});
    const SemanticVersion a(parts[0]), b(parts[1]), c(parts[2]);
    const SemanticVersion* all[] = {&a, &b, &c};
    for (const SemanticVersion* x : all) {
        FUZZ_CHECK(!(*x < *x));
        FUZZ_CHECK(*x == *x);
        FUZZ_CHECK(x->major >= 0 && x->minor >= 0 && x->patch >= 0);
        FUZZ_CHECK(SemanticVersion(x->raw) == *x);
        for (const SemanticVersion* y : all) {
            FUZZ_CHECK(!(*x < *y && *y < *x));
            FUZZ_CHECK((*x == *y) == (*y == *x));
            if (*x == *y) {
                FUZZ_CHECK(!(*x < *y) && !(*y < *x));
                FUZZ_CHECK(hashValue(*x) == hashValue(*y));
            }
            for (const SemanticVersion* z : all) {
                if (*x < *y && *y < *z) FUZZ_CHECK(*x < *z);
                if (*x == *y) FUZZ_CHECK((*x < *z) == (*y < *z) && (*z < *x) == (*z < *y));
                if (*x == *y && *y == *z) FUZZ_CHECK(*x == *z);
            }
        }
    }
    return 0;
}
