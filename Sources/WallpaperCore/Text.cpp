#include "WallpaperCore/Text.hpp"

#include <memory>
#include <utility>

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

namespace vividra::text {

bool isValidUtf8(std::string_view bytes) {
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    const auto length = static_cast<int32_t>(bytes.size());
    if (std::cmp_not_equal(length, bytes.size())) return false;
    int32_t offset = 0;
    while (offset < length) {
        UChar32 codePoint = 0;
        U8_NEXT(data, offset, length, codePoint);
        if (codePoint < 0) return false;
    }
    return true;
}

namespace {

icu::UnicodeString fromUtf8(std::string_view utf8) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
}

std::unique_ptr<icu::BreakIterator> characterBreaks() {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) return nullptr;
    return breaks;
}

// Character breaks over UTF-8 bytes, indexed by byte offsets. The text stays open while
// the value lives; `breaks` is null when ICU cannot provide them.
struct Utf8CharacterBreaks {
    std::unique_ptr<UText, decltype(&utext_close)> text{nullptr, &utext_close};
    std::unique_ptr<icu::BreakIterator> breaks;
};

Utf8CharacterBreaks utf8CharacterBreaks(std::string_view utf8) {
    Utf8CharacterBreaks result;
    const auto length = static_cast<int64_t>(utf8.size());
    if (std::cmp_not_equal(length, utf8.size())) return result;
    UErrorCode status = U_ZERO_ERROR;
    result.text.reset(utext_openUTF8(nullptr, utf8.data(), length, &status));
    auto breaks = characterBreaks();
    if (U_FAILURE(status) || !breaks) return result;
    breaks->setText(result.text.get(), status);
    if (U_SUCCESS(status)) result.breaks = std::move(breaks);
    return result;
}

}  // namespace

bool isAscii(std::string_view bytes) {
    for (const char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

bool isCharacterBoundary(std::string_view utf8, std::size_t offset) {
    if (offset == 0 || offset == utf8.size()) return true;
    if (offset > utf8.size()) return false;
    const auto before = static_cast<unsigned char>(utf8[offset - 1]);
    const auto after = static_cast<unsigned char>(utf8[offset]);
    if (before < 0x80 && after < 0x80) return !(before == '\r' && after == '\n');

    const Utf8CharacterBreaks characters = utf8CharacterBreaks(utf8);
    return characters.breaks && characters.breaks->isBoundary(static_cast<int32_t>(offset)) != 0;
}

bool hasAtMostCharacters(std::string_view utf8, std::size_t limit) {
    // A character takes at least one byte (an ill-formed byte counts as one character).
    return utf8.size() <= limit || characterCount(utf8) <= limit;
}

bool isNumeric(std::string_view utf8) {
    if (isAscii(utf8)) {
        for (const char c : utf8) {
            if (c < '0' || c > '9') return false;
        }
        return true;
    }
    if (!isValidUtf8(utf8)) return false;

    const auto* data = reinterpret_cast<const uint8_t*>(utf8.data());
    const auto length = static_cast<int32_t>(utf8.size());
    const Utf8CharacterBreaks characters = utf8CharacterBreaks(utf8);
    if (!characters.breaks) return false;
    icu::BreakIterator& breaks = *characters.breaks;
    // Each start is a character's first code point.
    for (int32_t start = breaks.first(); start != icu::BreakIterator::DONE && start < length; start = breaks.next()) {
        int32_t offset = start;
        UChar32 codePoint = 0;
        U8_NEXT(data, offset, length, codePoint);
        if (u_getIntPropertyValue(codePoint, UCHAR_NUMERIC_TYPE) == U_NT_NONE) return false;
    }
    return true;
}

std::string nfc(std::string_view utf8) {
    if (isAscii(utf8)) return std::string(utf8);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* composer = icu::Normalizer2::getNFCInstance(status);
    const icu::UnicodeString text = fromUtf8(utf8);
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
    if (!breaks) return static_cast<std::size_t>(text.countChar32());
    breaks->setText(text);
    std::size_t count = 0;
    for (int32_t position = breaks->next(); position != icu::BreakIterator::DONE; position = breaks->next()) {
        ++count;
    }
    return count;
}

}  // namespace vividra::text
