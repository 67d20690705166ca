#pragma once
// The catalog that ships in the code: the maker's two tools with one stable
// release each. The start of every remote load and the whole catalog of a local
// refresh. Built afresh on each call; never read from or written to a file.

#include "core/models/catalog.hpp"

namespace orvane {

struct BuiltinCatalog {
    // Never fails; `updatedAt` is the time of the call. Safe on any thread.
    static ToolCatalog makeOfficialSeed();
};

}  // namespace orvane
