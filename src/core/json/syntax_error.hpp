#pragma once
// Why a byte sequence is no JSON document, said where the reader stopped:
// "第 L 行第 C 列" and a short cause, for the two parsers of this layer.

#include <cstddef>
#include <string>
#include <string_view>

#include "core/json/json_codec.hpp"

namespace orvane::json {

// From the parser's error: `position` is the count of bytes it had read
// (the offending one included), `parserMessage` its own English words,
// which only choose the cause.
DecodeError syntaxError(std::string_view bytes, std::size_t position, std::string_view parserMessage);

// Nesting beyond kMaxJsonDepth, at the bracket that opens one level too many.
DecodeError nestingError(std::string_view bytes);

// A NUL byte, which no JSON text holds.
DecodeError nulByteError(std::string_view bytes);

// "第 L 行第 C 列" of the byte at `offset` (the end when past it); columns
// count characters, so a line of Chinese text is counted as an editor shows it.
std::string positionText(std::string_view bytes, std::size_t offset);

}  // namespace orvane::json
