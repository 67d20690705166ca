// InfoPlist.strings files: the encoding chosen gives valid UTF-8 only; a table
// read by the strict syntax, written out again in that syntax, reads back the
// same; the lenient reading only ever gives keys of its plain alphabet.
#include <string>

#include "core/discovery/strings_file.hpp"
#include "core/text/utf8.hpp"
#include "fuzz_support.hpp"

using namespace orvane;

namespace {

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out + "\"";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = fuzz::bytesOf(data, size);
    auto decoded = decodeStringsFileText(bytes);
    if (decoded) FUZZ_CHECK(text::isValidUTF8(*decoded));

    const std::string_view source = decoded ? std::string_view(*decoded) : bytes;
    if (auto table = parseStringsFile(source)) {
        std::string written;
        for (const auto& [key, value] : *table) written += quoted(key) + " = " + quoted(value) + ";\n";
        auto again = parseStringsFile(written);
        FUZZ_CHECK(bool(again));
        FUZZ_CHECK(*again == *table);
    }
    for (const auto& [key, value] : matchStringsAssignments(source)) {
        FUZZ_CHECK(!key.empty() && !value.empty());
        for (char c : key) FUZZ_CHECK(std::isalnum(static_cast<unsigned char>(c)) || c == '_');
        FUZZ_CHECK(value.find('"') == std::string::npos);
    }
    return 0;
}
