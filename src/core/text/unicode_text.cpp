#include "core/text/unicode_text.hpp"

#include <unicode/brkiter.h>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>

namespace orvane::text {
namespace {

// ICU indexes with int32_t. UTF-16 never needs more units than UTF-8 has bytes,
// but a transform may grow the text, so leave room: longer texts take the
// byte-wise paths below instead of overflowing ICU's lengths.
constexpr std::size_t kMaxIcuBytes = std::numeric_limits<std::int32_t>::max() / 4;

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool tooLong(std::string_view text) { return text.size() > kMaxIcuBytes; }

// Ill-formed sequences become U+FFFD.
icu::UnicodeString toUnicode(std::string_view utf8) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<std::int32_t>(utf8.size())));
}

std::string toUtf8(const icu::UnicodeString& text) {
    std::string out;
    if (!text.isBogus()) text.toUTF8String(out);
    return out;
}

const icu::Normalizer2* nfcInstance() {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    return U_SUCCESS(status) ? normalizer : nullptr;
}

const icu::Normalizer2* nfdInstance() {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFDInstance(status);
    return U_SUCCESS(status) ? normalizer : nullptr;
}

icu::UnicodeString normalized(const icu::Normalizer2* normalizer, const icu::UnicodeString& text) {
    if (normalizer == nullptr) return text;
    UErrorCode status = U_ZERO_ERROR;
    if (normalizer->isNormalized(text, status) && U_SUCCESS(status)) return text;
    status = U_ZERO_ERROR;
    icu::UnicodeString out = normalizer->normalize(text, status);
    return U_SUCCESS(status) ? out : text;
}

int sign(int value) { return (value > 0) - (value < 0); }

// Byte order of UTF-8 is code point order (char_traits<char> compares as unsigned char).
int compareBytes(std::string_view a, std::string_view b) { return sign(a.compare(b)); }

// The Finder-like collator of this thread, rebuilt when the default locale changes.
icu::Collator* finderCollator() {
    thread_local std::unique_ptr<icu::Collator> collator;
    thread_local std::string localeName;
    thread_local bool failed = false;

    const icu::Locale& current = icu::Locale::getDefault();
    if (localeName == current.getName() && (collator || failed)) return collator.get();

    localeName = current.getName();
    collator.reset();
    // Without LANG, ICU picks en_US_POSIX, whose collation is plain ASCII order with
    // case as a primary difference. That is the C locale's byte order, not a
    // Finder-like one: use the root collation there.
    const icu::Locale locale = localeName == "en_US_POSIX" ? icu::Locale::getRoot() : current;
    UErrorCode status = U_ZERO_ERROR;
    collator.reset(icu::Collator::createInstance(locale, status));
    if (U_FAILURE(status)) collator.reset();
    if (collator) {
        // Secondary strength: accents count, case and width (tertiary in ICU) do not.
        collator->setStrength(icu::Collator::SECONDARY);
        collator->setAttribute(UCOL_CASE_LEVEL, UCOL_OFF, status);
        collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
        if (U_FAILURE(status)) collator.reset();
    }
    failed = !collator;
    return collator.get();
}

// Each thread owns a clone: ICU break iterators keep iteration state.
icu::BreakIterator* characterIterator() {
    thread_local std::unique_ptr<icu::BreakIterator> iterator;
    thread_local bool failed = false;
    if (iterator || failed) return iterator.get();
    UErrorCode status = U_ZERO_ERROR;
    iterator.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) iterator.reset();
    failed = !iterator;
    return iterator.get();
}

std::size_t codePointCount(std::string_view utf8) {
    // Every byte that is not a UTF-8 continuation byte starts a code point (or a U+FFFD).
    return static_cast<std::size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// Full default case folding after canonical decomposition, recomposed: the
// canonical caseless form, so "É", "é" and "e\u0301" all fold alike.
icu::UnicodeString caselessForm(std::string_view utf8) {
    icu::UnicodeString folded = normalized(nfdInstance(), toUnicode(utf8));
    folded.foldCase(U_FOLD_CASE_DEFAULT);
    return normalized(nfcInstance(), folded);
}

}  // namespace

std::string lowercased(std::string_view utf8) {
    if (isAscii(utf8) || tooLong(utf8)) {
        std::string out(utf8);
        for (char& c : out) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        return out;
    }
    icu::UnicodeString text = toUnicode(utf8);
    text.toLower(icu::Locale::getRoot());
    return toUtf8(text);
}

std::string trimmed(std::string_view utf8) {
    // Only the ends are looked at, so the text in between is kept byte for byte,
    // and an ill-formed sequence (U+FFFD, not white space) stops the trim.
    std::size_t begin = 0;
    std::size_t end = utf8.size();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(utf8.data());

    while (begin < end) {
        // Decode within a small window so offsets stay small whatever the text's size.
        const auto window = static_cast<std::int32_t>(std::min<std::size_t>(end - begin, 4));
        std::int32_t i = 0;
        UChar32 c = 0;
        U8_NEXT(bytes + begin, i, window, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        begin += static_cast<std::size_t>(i);
    }
    while (end > begin) {
        const auto window = static_cast<std::int32_t>(std::min<std::size_t>(end - begin, 4));
        const std::uint8_t* start = bytes + end - window;
        std::int32_t i = window;
        UChar32 c = 0;
        U8_PREV(start, 0, i, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        end -= static_cast<std::size_t>(window - i);
    }
    return std::string(utf8.substr(begin, end - begin));
}

std::string nfc(std::string_view utf8) {
    if (isAscii(utf8) || tooLong(utf8)) return std::string(utf8);
    return toUtf8(normalized(nfcInstance(), toUnicode(utf8)));
}

std::size_t characterCount(std::string_view utf8) {
    if (isAscii(utf8)) {
        // ASCII characters are single bytes, except that CR LF is one character.
        std::size_t count = utf8.size();
        for (std::size_t i = 1; i < utf8.size(); ++i) {
            if (utf8[i - 1] == '\r' && utf8[i] == '\n') --count;
        }
        return count;
    }
    icu::BreakIterator* iterator = characterIterator();
    if (iterator == nullptr || tooLong(utf8)) return codePointCount(utf8);
    const icu::UnicodeString text = toUnicode(utf8);
    iterator->setText(text);
    std::size_t count = 0;
    for (std::int32_t at = iterator->next(); at != icu::BreakIterator::DONE; at = iterator->next()) ++count;
    return count;
}

bool containsCaseInsensitive(std::string_view haystack, std::string_view needle) {
    // A search for nothing finds nothing: an empty needle is contained nowhere.
    if (needle.empty()) return false;
    if (tooLong(haystack) || tooLong(needle)) return haystack.find(needle) != std::string_view::npos;
    const icu::UnicodeString foldedNeedle = caselessForm(needle);
    if (foldedNeedle.isEmpty()) return false;
    return caselessForm(haystack).indexOf(foldedNeedle) >= 0;
}

int compareCanonical(std::string_view a, std::string_view b) {
    if ((isAscii(a) && isAscii(b)) || tooLong(a) || tooLong(b)) return compareBytes(a, b);
    const icu::Normalizer2* normalizer = nfcInstance();
    const icu::UnicodeString left = normalized(normalizer, toUnicode(a));
    const icu::UnicodeString right = normalized(normalizer, toUnicode(b));
    // UTF-16 code unit order is not code point order above U+FFFF; this is.
    return sign(left.compareCodePointOrder(right));
}

int localizedStandardCompare(std::string_view a, std::string_view b) {
    if (a == b) return 0;
    icu::Collator* collator = tooLong(a) || tooLong(b) ? nullptr : finderCollator();
    if (collator != nullptr) {
        UErrorCode status = U_ZERO_ERROR;
        // compareUTF8 reads ill-formed sequences as U+FFFD.
        const UCollationResult result =
            collator->compareUTF8(icu::StringPiece(a.data(), static_cast<std::int32_t>(a.size())),
                                  icu::StringPiece(b.data(), static_cast<std::int32_t>(b.size())), status);
        if (U_SUCCESS(status) && result != UCOL_EQUAL) return result == UCOL_LESS ? -1 : 1;
    }
    // Names that differ only in case, width or the like still need a fixed order.
    return compareBytes(a, b);
}

}  // namespace orvane::text
