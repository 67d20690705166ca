#pragma once
// The reasons the system gives for a failure (its error numbers), worded in
// Chinese for messages the user reads. Any thread.

#include <string>
#include <system_error>

namespace orvane {

// A short Chinese phrase for the error numbers a user meets (a full disk, a
// read-only folder, a refused connection, ...); any other number keeps the
// system's own text.
std::string systemErrorText(int errorNumber);

// The phrase of an error number carried by `code` (generic and system
// categories); another category's own message otherwise.
std::string errorCodeText(const std::error_code& code);

}  // namespace orvane
