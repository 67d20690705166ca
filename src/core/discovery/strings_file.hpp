#pragma once
// Localized strings files (InfoPlist.strings): key to text.
//
// A file is read, in order, as a property list (XML or binary, as build tools
// often compile them), then as the plain strings syntax, and when neither
// works by picking every `"key" = "value"` assignment out of the text. Reading
// never fails: what cannot be read gives an empty table.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

using StringsTable = std::map<std::string, std::string>;

// Chooses the encoding by evidence rather than by trying decoders in turn
// (UTF-16 would "succeed" on almost any even-length UTF-8 file): a byte-order
// mark gives UTF-16 of that order; else NUL bytes in odd or even positions give
// UTF-16 little- or big-endian; else UTF-8 (a UTF-8 byte-order mark dropped).
// nullopt when the bytes are not valid in the encoding so chosen.
std::optional<std::string> decodeStringsFileText(std::string_view bytes);

// The plain strings syntax: `key = value;` entries whose keys and values are
// quoted ("…" or '…', with \" \\ \n \t \r \a \b \f \v, \UXXXX and octal
// escapes) or bare words, with /* */ and // comments, optionally inside one
// pair of braces; `key;` alone gives the key as its own value. nullopt on any
// deviation.
std::optional<StringsTable> parseStringsFile(std::string_view text);

// The lenient reading for files the strict one refuses: every match of an
// optional quote, a key of ASCII letters, digits and "_", an optional quote,
// "=" with white space around it, and a non-empty double-quoted value, taken
// raw (no escapes, the value ends at the next quote, comments not skipped). A
// later key overwrites an earlier one. Linear in the length of the text.
StringsTable matchStringsAssignments(std::string_view text);

// The whole reading of one file.
StringsTable readStringsFile(const std::filesystem::path& path);

}  // namespace orvane
