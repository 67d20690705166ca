// "backups-index.json": read strictly, and what reads survives a write.
#include "core/models/backup_index.hpp"
#include "round_trip.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    orvane::fuzz::checkDocumentRoundTrip<orvane::BackupIndex>(orvane::fuzz::bytesOf(data, size));
    return 0;
}
