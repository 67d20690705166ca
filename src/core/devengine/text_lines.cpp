/*
 * Splits text at newline characters, both for whole texts and for a stream arriving in chunks.
 * Both paths share one newline recogniser, which also reports a multi-byte newline cut off by the
 * end of the text; only the stream waits for the remainder. In the stream, feed() appends to a
 * pending buffer, emits each finished line and keeps the rest, and finish() must follow the last
 * chunk to release what is left. Repair happens per emitted line, after splitting, so a character
 * split between chunks is whole by then.
 */
#include "core/devengine/text_lines.hpp"

#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include <cstdint>
#include <memory>

#include "core/text/unicode_text.hpp"
#include "core/text/utf8.hpp"

namespace orvane::devengine {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

enum class Newline { none, incomplete, found };

// Bytes that can begin a newline character; every other byte is skipped at once.
inline bool mayStartNewline(char c) {
    auto b = static_cast<unsigned char>(c);
    return (b >= 0x0A && b <= 0x0D) || b == 0xC2 || b == 0xE2;
}

// Whether a newline character starts at `i`, and how long it is.
Newline newlineAt(std::string_view text, std::size_t i, std::size_t& length) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char b = byte(i);
    if (b >= 0x0A && b <= 0x0D) {
        length = 1;
        return Newline::found;
    }
    std::size_t left = text.size() - i;
    if (b == 0xC2) {  // NEL U+0085
        if (left < 2) return Newline::incomplete;
        length = 2;
        return byte(i + 1) == 0x85 ? Newline::found : Newline::none;
    }
    if (b == 0xE2) {  // LS U+2028, PS U+2029
        if (left < 2) return Newline::incomplete;
        if (byte(i + 1) != 0x80) return Newline::none;
        if (left < 3) return Newline::incomplete;
        // Set even when the answer is none, so length is meaningful only together with found.
        length = 3;
        return byte(i + 2) == 0xA8 || byte(i + 2) == 0xA9 ? Newline::found : Newline::none;
    }
    return Newline::none;
}

}  // namespace

std::string repairUTF8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t i = 0;
    std::size_t validFrom = 0;  // copied in runs, not character by character
    while (i < bytes.size()) {
        if (data[i] < 0x80) {
            ++i;
            continue;
        }
        std::size_t invalid = 0;
        std::size_t length = text::utf8SequenceLength(bytes.substr(i), invalid);
        if (length > 0) {
            i += length;
            continue;
        }
        out.append(bytes.data() + validFrom, i - validFrom);
        out += kReplacement;
        // Progress depends on invalid being at least 1 whenever length is 0; otherwise this loop
        // would never end.
        i += invalid;
        validFrom = i;
    }
    out.append(bytes.data() + validFrom, i - validFrom);
    return out;
}

std::vector<std::string_view> splitAtNewlines(std::string_view text, std::size_t maxPieces) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size() && pieces.size() < maxPieces) {
        if (!mayStartNewline(text[i])) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        if (newlineAt(text, i, length) == Newline::found) {
            pieces.push_back(text.substr(start, i - start));
            i += length;
            start = i;
        } else {
            // The text is complete here, so a truncated newline at its end is ordinary content,
            // unlike in feed().
            ++i;
        }
    }
    // Text ending in a newline gives a final empty piece, and empty text gives one empty piece.
    // Once the limit is reached, the remainder is dropped.
    if (pieces.size() < maxPieces) pieces.push_back(text.substr(start));
    return pieces;
}

std::string firstCharacters(std::string_view utf8, std::size_t count) {
    UErrorCode status = U_ZERO_ERROR;
    UText* text = utext_openUTF8(nullptr, utf8.data(), static_cast<int64_t>(utf8.size()), &status);
    std::unique_ptr<UText, decltype(&utext_close)> textGuard(text, &utext_close);
    UBreakIterator* breaks = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status);
    // Declared after the text guard and so destroyed first: the iterator is closed before the text
    // it reads.
    std::unique_ptr<UBreakIterator, decltype(&ubrk_close)> breaksGuard(breaks, &ubrk_close);
    if (U_FAILURE(status)) return std::string(utf8);
    ubrk_setUText(breaks, text, &status);
    if (U_FAILURE(status)) return std::string(utf8);
    int32_t boundary = ubrk_first(breaks);
    for (std::size_t taken = 0; taken < count && boundary != UBRK_DONE; ++taken) {
        int32_t next = ubrk_next(breaks);
        if (next == UBRK_DONE) break;
        boundary = next;
    }
    // Indices of a UTF-8 UText are byte offsets.
    return std::string(utf8.substr(0, static_cast<std::size_t>(boundary)));
}

void OutputLineSplitter::feed(std::string_view chunk) {
    pending_.append(chunk);
    // This view points into pending_, so the sink must not call back into the splitter while lines
    // are being emitted; the view is dead after the erase below.
    std::string_view text(pending_);
    std::size_t start = 0;
    std::size_t i = scanFrom_;
    while (i < text.size()) {
        if (!mayStartNewline(text[i])) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        Newline kind = newlineAt(text, i, length);
        // i stays on the lead byte, so the next scan starts there and sees the whole sequence.
        if (kind == Newline::incomplete) break;  // the rest of it comes with the next chunk
        if (kind == Newline::found) {
            emit(text.substr(start, i - start));
            i += length;
            start = i;
        } else {
            ++i;
        }
    }
    pending_.erase(0, start);
    // Bytes already searched are not searched again. For "ab\ncd", start is 3 and i is 5, leaving
    // "cd" with scanFrom_ 2.
    scanFrom_ = i - start;
    while (pending_.size() > kMaxLineBytes) {
        // Cut before a character's continuation bytes, never inside it.
        std::size_t cut = kMaxLineBytes;
        // pending_[cut] exists because the buffer is longer than cut. A UTF-8 character has at
        // most three continuation bytes, so stepping back three is enough, and even malformed
        // input still yields a large, non-empty piece.
        for (int back = 0; back < 3 && (static_cast<unsigned char>(pending_[cut]) & 0xC0) == 0x80; ++back) --cut;
        emit(std::string_view(pending_).substr(0, cut));
        pending_.erase(0, cut);
        scanFrom_ = scanFrom_ > cut ? scanFrom_ - cut : 0;
    }
}

void OutputLineSplitter::finish() {
    // A character cut off by the end of the stream is still in pending_ and comes out as U+FFFD.
    if (!pending_.empty()) emit(pending_);
    pending_.clear();
    scanFrom_ = 0;
}

void OutputLineSplitter::emit(std::string_view raw) {
    // Bytes from 0x80 up fail this test whether char is signed or not, so a line edged by U+3000
    // takes the slower path.
    auto visibleASCII = [](char c) { return c > ' ' && c < 0x7F; };
    // Most lines start and end with visible ASCII and need no Unicode trimming.
    if (!raw.empty() && visibleASCII(raw.front()) && visibleASCII(raw.back())) {
        sink_(repairUTF8(raw));
        return;
    }
    std::string line = text::trimmed(repairUTF8(raw));
    // The empty piece between CR and LF is dropped here, so such a pair does not produce an extra
    // line.
    if (!line.empty()) sink_(std::move(line));
}

}  // namespace orvane::devengine
