#pragma once
// Lookup of an enumeration case by its exact raw value.

#include <optional>
#include <string_view>

#include "core/json/json_codec.hpp"

namespace orvane::detail {

template <class Enum, class Table>
std::optional<Enum> findRawValue(const Table& table, std::string_view raw) {
    for (const auto& row : table) {
        if (row.raw == raw) return Enum(row.value);
    }
    return std::nullopt;
}

// Reads a JSON string and maps it through fromRawValue; anything else fails.
template <class Enum>
Enum decodeRawValue(const json::Json& value, const json::Path& path, const char* typeName) {
    std::string raw = json::readString(value, path);
    auto found = Enum::fromRawValue(raw);
    if (!found) json::fail(json::DecodeError::Kind::invalidValue, path, "“" + raw + "”不是有效的 " + typeName);
    return *found;
}

}  // namespace orvane::detail
