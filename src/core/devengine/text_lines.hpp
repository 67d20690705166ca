#pragma once
// Lines of text as the workspace engine reads them from files and from a
// build's output: split at every newline character (LF, VT, FF, CR, NEL, LS,
// PS; a CR LF pair therefore gives an empty piece between them), with bad
// UTF-8 made visible instead of fatal.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::devengine {

// The text with every ill-formed UTF-8 sequence (each maximal invalid part,
// including a truncated character at the end) replaced by U+FFFD.
std::string repairUTF8(std::string_view bytes);

// The first `maxPieces` pieces of the text split at newline characters, empty
// pieces included.
std::vector<std::string_view> splitAtNewlines(std::string_view text, std::size_t maxPieces = SIZE_MAX);

// The first `count` user-perceived characters (extended grapheme clusters) of
// valid UTF-8 text; the whole text when it has fewer.
std::string firstCharacters(std::string_view utf8, std::size_t count);

// Turns a byte stream that arrives in arbitrary chunks into whole lines: a line
// split over two chunks, or a character split between them, comes out once
// and whole. Each line is repaired (repairUTF8), trimmed of white space and
// line breaks, and handed on unless it is then empty. A line that grows beyond
// kMaxLineBytes without a newline is handed on in pieces of at most that size,
// cut between characters, so memory stays bounded.
class OutputLineSplitter {
public:
    static constexpr std::size_t kMaxLineBytes = 64 * 1024;
    using Sink = std::function<void(std::string line)>;

    explicit OutputLineSplitter(Sink sink) : sink_(std::move(sink)) {}

    void feed(std::string_view chunk);
    // The end of the stream: what is left is the last line.
    void finish();

private:
    void emit(std::string_view raw);

    Sink sink_;
    std::string pending_;
    std::size_t scanFrom_ = 0;
};

}  // namespace orvane::devengine
