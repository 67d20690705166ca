#include "cli/terminal_text.hpp"

#include "core/text/utf8.hpp"

namespace orvane::cli {

std::size_t utf16Length(std::string_view utf8) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        const text::DecodedScalar s = text::decodeUTF8Scalar(utf8.substr(i));
        units += s.value >= 0x10000 ? 2 : 1;
        i += s.length;
    }
    return units;
}

std::string padOrCut(std::string_view utf8, std::size_t width) {
    std::string out;
    std::size_t units = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        const text::DecodedScalar s = text::decodeUTF8Scalar(utf8.substr(i));
        const std::size_t need = s.value >= 0x10000 ? 2 : 1;
        if (units + need > width) break;
        if (s.valid) {
            out.append(utf8.substr(i, s.length));
        } else {
            text::appendUTF8(out, 0xFFFD);
        }
        units += need;
        i += s.length;
    }
    out.append(width - units, ' ');
    return out;
}

}  // namespace orvane::cli
