/*
 * Unicode helpers over UTF-8 text: validity and ASCII checks, character (extended grapheme
 * cluster) boundaries, counts and prefixes, a numeric test, NFC and lowercasing. Every helper but
 * isValidUtf8 first tries an ASCII path, where CR LF is the only two-byte cluster, and otherwise
 * uses ICU. ICU sees the text either as a UTF-16 UnicodeString copy or as a UTF-8 UText wrapped by
 * Utf8CharacterBreaks, whose break positions are byte offsets. When ICU cannot be set up, each
 * function returns a fixed fallback instead of failing.
 */
#include "WallpaperCore/Text.hpp"

#include <memory>
#include <utility>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

namespace vividra::text {

bool isValidUtf8(std::string_view bytes) {
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    const auto length = static_cast<int32_t>(bytes.size());
    // Input longer than int32_t can index is reported as not valid rather than partly checked.
    if (std::cmp_not_equal(length, bytes.size())) return false;
    int32_t offset = 0;
    while (offset < length) {
        UChar32 codePoint = 0;
        // U8_NEXT moves offset past one code point and yields a negative value for an ill-formed
        // sequence.
        U8_NEXT(data, offset, length, codePoint);
        if (codePoint < 0) return false;
    }
    return true;
}

namespace {

icu::UnicodeString fromUtf8(std::string_view utf8) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
}

// Root-locale character (grapheme cluster) breaks; nullptr when ICU reports a failure.
std::unique_ptr<icu::BreakIterator> characterBreaks() {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) return nullptr;
    return breaks;
}

// Character breaks over UTF-8 bytes without copying them: positions are byte offsets,
// the native indices of a UTF-8 UText.
class Utf8CharacterBreaks {
public:
    // The UText wraps the caller's bytes, so the view must outlive this object. Any failure leaves
    // breaks_ empty and get() returns nullptr.
    explicit Utf8CharacterBreaks(std::string_view utf8) {
        const auto length = static_cast<int64_t>(utf8.size());
        if (std::cmp_not_equal(length, utf8.size())) return;
        UErrorCode status = U_ZERO_ERROR;
        text_.reset(utext_openUTF8(nullptr, utf8.data(), length, &status));
        if (U_FAILURE(status)) return;
        breaks_ = characterBreaks();
        if (breaks_) breaks_->setText(text_.get(), status);
        if (U_FAILURE(status)) breaks_.reset();
    }

    // None when ICU could not set up the iteration.
    icu::BreakIterator* get() const { return breaks_.get(); }

private:
    // Declared before breaks_, so it is destroyed after the iterator that reads it.
    std::unique_ptr<UText, decltype(&utext_close)> text_{nullptr, &utext_close};
    std::unique_ptr<icu::BreakIterator> breaks_;
};

}  // namespace

bool isAscii(std::string_view bytes) {
    for (const char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

bool isCharacterBoundary(std::string_view utf8, std::size_t offset) {
    // The two ends are always boundaries; an offset past the end never is.
    if (offset == 0 || offset == utf8.size()) return true;
    if (offset > utf8.size()) return false;
    const auto before = static_cast<unsigned char>(utf8[offset - 1]);
    const auto after = static_cast<unsigned char>(utf8[offset]);
    // Between two ASCII bytes only CR LF is joined, e.g. "a\r\nb": offset 2 is false, offsets 1
    // and 3 are true.
    if (before < 0x80 && after < 0x80) return !(before == '\r' && after == '\n');

    // Any other case builds an iterator over the whole text; if ICU fails, the answer is false.
    const Utf8CharacterBreaks breaks(utf8);
    return breaks.get() != nullptr && breaks.get()->isBoundary(static_cast<int32_t>(offset)) != 0;
}

// Byte count bounds the character count, so short texts skip counting. E.g. limit 5 and "héllo" (6
// bytes) gives a count of 5, so true.
bool hasAtMostCharacters(std::string_view utf8, std::size_t limit) {
    // A character takes at least one byte (an ill-formed byte counts as one character).
    return utf8.size() <= limit || characterCount(utf8) <= limit;
}

bool isNumeric(std::string_view utf8) {
    // Only the digits 0–9 pass on this path, and empty text passes.
    if (isAscii(utf8)) {
        for (const char c : utf8) {
            if (c < '0' || c > '9') return false;
        }
        return true;
    }
    if (!isValidUtf8(utf8)) return false;

    const auto* data = reinterpret_cast<const uint8_t*>(utf8.data());
    const auto length = static_cast<int32_t>(utf8.size());
    const Utf8CharacterBreaks characters(utf8);
    if (characters.get() == nullptr) return false;
    icu::BreakIterator& breaks = *characters.get();
    // Each start is a character's first code point.
    for (int32_t start = breaks.first(); start != icu::BreakIterator::DONE && start < length; start = breaks.next()) {
        int32_t offset = start;
        UChar32 codePoint = 0;
        U8_NEXT(data, offset, length, codePoint);
        // Any numeric type other than none passes, so decimal digits of other scripts and numeric
        // symbols count.
        if (u_getIntPropertyValue(codePoint, UCHAR_NUMERIC_TYPE) == U_NT_NONE) return false;
    }
    return true;
}

std::string nfc(std::string_view utf8) {
    if (isAscii(utf8)) return std::string(utf8);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* composer = icu::Normalizer2::getNFCInstance(status);
    const icu::UnicodeString text = fromUtf8(utf8);
    // If ICU cannot supply the normalizer, the input bytes are returned unchanged.
    if (U_FAILURE(status)) return std::string(utf8);
    const icu::UnicodeString composed = composer->normalize(text, status);
    std::string result;
    (U_SUCCESS(status) ? composed : text).toUTF8String(result);
    return result;
}

std::size_t characterCount(std::string_view utf8) {
    if (isAscii(utf8)) {
        // In ASCII only CR LF forms a cluster of two.
        std::size_t count = utf8.size();
        for (std::size_t i = 1; i < utf8.size(); ++i) {
            if (utf8[i - 1] == '\r' && utf8[i] == '\n') --count;
        }
        return count;
    }

    const icu::UnicodeString text = fromUtf8(utf8);
    const auto breaks = characterBreaks();
    // Without a break iterator, code points are counted instead of clusters.
    if (!breaks) return static_cast<std::size_t>(text.countChar32());
    breaks->setText(text);
    std::size_t count = 0;
    // Each next() returns the boundary after one cluster, so empty text counts 0.
    for (int32_t position = breaks->next(); position != icu::BreakIterator::DONE; position = breaks->next()) {
        ++count;
    }
    return count;
}

std::string lowercased(std::string_view utf8) {
    if (isAscii(utf8)) {
        std::string lowered(utf8);
        for (char& c : lowered) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        return lowered;
    }
    // Full root-locale lowercasing, which may change the byte length.
    icu::UnicodeString text = fromUtf8(utf8);
    text.toLower(icu::Locale::getRoot());
    std::string result;
    text.toUTF8String(result);
    return result;
}

std::string_view prefixCharacters(std::string_view utf8, std::size_t count) {
    if (count == 0) return utf8.substr(0, 0);
    if (isAscii(utf8)) {
        // In ASCII only CR LF forms a cluster of two.
        std::size_t offset = 0;
        for (std::size_t taken = 0; taken < count && offset < utf8.size(); ++taken) {
            // E.g. "\r\nab" with count 2 gives offset 3, so the result is "\r\na".
            offset += (utf8[offset] == '\r' && offset + 1 < utf8.size() && utf8[offset + 1] == '\n') ? 2 : 1;
        }
        return utf8.substr(0, offset);
    }

    const Utf8CharacterBreaks breaks(utf8);
    // If ICU is unavailable, the whole text is returned.
    if (breaks.get() == nullptr) return utf8;
    int32_t position = 0;
    for (std::size_t taken = 0; taken < count; ++taken) {
        const int32_t next = breaks.get()->next();
        // A text with fewer characters than count is returned whole.
        if (next == icu::BreakIterator::DONE) return utf8;
        position = next;
    }
    return utf8.substr(0, static_cast<std::size_t>(position));
}

}  // namespace vividra::text
