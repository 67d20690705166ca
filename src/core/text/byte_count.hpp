#pragma once
// Byte counts as file sizes are shown to the user: decimal units (1 KB = 1000
// bytes), bytes as "字节", KB without decimals, MB with one, GB and above with
// two, trailing zeros dropped ("0 字节", "999 字节", "2 KB", "1.5 MB", "1 GB",
// "1.23 TB"). Rounds half up; a value that rounds to 1000 of a unit moves to
// the next one ("1 MB", never "1000 KB").

#include <cstdint>
#include <string>

namespace orvane::text {

std::string fileByteCount(std::int64_t bytes);

}  // namespace orvane::text
