#pragma once

#include <string>
#include <string_view>

namespace orvane::text {

// A fresh random (version 4) UUID in upper-case 8-4-4-4-12 form.
std::string makeUUIDString();

// Exactly the form makeUUIDString() gives (36 characters, upper-case hex
// digits and hyphens at 8, 13, 18 and 23), so names we made can be told from
// names we did not.
bool isUUIDString(std::string_view text);

}  // namespace orvane::text
