// "audit-log.json": read strictly, and what reads survives a write.
#include "core/models/audit_entry.hpp"
#include "round_trip.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    orvane::fuzz::checkDocumentRoundTrip<orvane::AuditLog>(orvane::fuzz::bytesOf(data, size));
    return 0;
}
