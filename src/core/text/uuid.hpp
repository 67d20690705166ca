#pragma once

#include <string>

namespace orvane::text {

// A fresh random (version 4) UUID in upper-case 8-4-4-4-12 form.
std::string makeUUIDString();

}  // namespace orvane::text
