#include "WallpaperCore/Support/Text.hpp"

#include <memory>
#include <optional>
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
    if (std::cmp_not_equal(length, bytes.size())) return false;
    int32_t offset = 0;
    while (offset < length) {
        UChar32 codePoint = 0;
        U8_NEXT(data, offset, length, codePoint);
        if (codePoint < 0) return false;
    }
    return true;
}

bool isAscii(std::string_view bytes) {
    for (const char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

namespace {

// Between two ASCII characters only CR LF holds together as one character.
bool joinsAscii(char before, char after) { return before == '\r' && after == '\n'; }

// The character boundaries of UTF-8 text as byte offsets, walked front to back. ASCII
// text is walked without ICU; other text through a character break iterator over the
// bytes themselves (a UTF-8 UText, whose native indices are byte offsets).
class CharacterEnds {
public:
    explicit CharacterEnds(std::string_view utf8) : text_(utf8), ascii_(isAscii(utf8)) {
        if (ascii_) return;
        const auto length = static_cast<int64_t>(utf8.size());
        if (std::cmp_not_equal(length, utf8.size())) return;
        UErrorCode status = U_ZERO_ERROR;
        utext_.reset(utext_openUTF8(nullptr, utf8.data(), length, &status));
        if (U_FAILURE(status)) return;
        breaks_.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_SUCCESS(status) && breaks_) breaks_->setText(utext_.get(), status);
        if (U_FAILURE(status)) breaks_.reset();
    }

    // False when the text needed ICU and ICU could not set up the iteration.
    bool usable() const { return ascii_ || breaks_; }

    // The end of the next character; nullopt once the whole text has been walked.
    std::optional<std::size_t> next() {
        if (breaks_) {
            const int32_t end = breaks_->next();
            if (end == icu::BreakIterator::DONE) return std::nullopt;
            return static_cast<std::size_t>(end);
        }
        if (!ascii_ || position_ == text_.size()) return std::nullopt;
        const bool pair = position_ + 1 < text_.size() && joinsAscii(text_[position_], text_[position_ + 1]);
        position_ += pair ? 2 : 1;
        return position_;
    }

private:
    std::string_view text_;
    bool ascii_;
    std::size_t position_ = 0;  // of the ASCII walk
    std::unique_ptr<UText, decltype(&utext_close)> utext_{nullptr, &utext_close};
    std::unique_ptr<icu::BreakIterator> breaks_;
};

}  // namespace

bool isCharacterBoundary(std::string_view utf8, std::size_t offset) {
    if (offset == 0 || offset == utf8.size()) return true;
    if (offset > utf8.size()) return false;
    const char before = utf8[offset - 1];
    const char after = utf8[offset];
    if (static_cast<unsigned char>(before) < 0x80 && static_cast<unsigned char>(after) < 0x80) {
        return !joinsAscii(before, after);
    }
    CharacterEnds ends(utf8);
    if (!ends.usable()) return false;
    for (auto end = ends.next(); end && *end <= offset; end = ends.next()) {
        if (*end == offset) return true;
    }
    return false;
}

bool hasAtMostCharacters(std::string_view utf8, std::size_t limit) {
    // A character takes at least one byte (an ill-formed byte counts as one character).
    return utf8.size() <= limit || characterCount(utf8) <= limit;
}

bool isNumeric(std::string_view utf8) {
    if (!isValidUtf8(utf8)) return false;
    CharacterEnds ends(utf8);
    if (!ends.usable()) return false;
    // Each character is judged by its first code point.
    const auto* data = reinterpret_cast<const uint8_t*>(utf8.data());
    const auto length = static_cast<int32_t>(utf8.size());
    int32_t start = 0;
    while (const auto end = ends.next()) {
        UChar32 codePoint = 0;
        U8_NEXT(data, start, length, codePoint);
        if (u_getIntPropertyValue(codePoint, UCHAR_NUMERIC_TYPE) == U_NT_NONE) return false;
        start = static_cast<int32_t>(*end);
    }
    return true;
}

std::string repairedUtf8(std::string_view bytes) {
    if (isValidUtf8(bytes)) return std::string(bytes);
    std::string result;
    icu::UnicodeString::fromUTF8(bytes).toUTF8String(result);
    return result;
}

std::string nfc(std::string_view utf8) {
    if (isAscii(utf8)) return std::string(utf8);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* composer = icu::Normalizer2::getNFCInstance(status);
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(utf8);
    if (U_FAILURE(status)) return std::string(utf8);
    const icu::UnicodeString composed = composer->normalize(text, status);
    std::string result;
    (U_SUCCESS(status) ? composed : text).toUTF8String(result);
    return result;
}

std::size_t characterCount(std::string_view utf8) {
    CharacterEnds ends(utf8);
    // Without break data, code points are the nearest count.
    if (!ends.usable()) return static_cast<std::size_t>(icu::UnicodeString::fromUTF8(utf8).countChar32());
    std::size_t count = 0;
    while (ends.next()) ++count;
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
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(utf8);
    text.toLower(icu::Locale::getRoot());
    std::string result;
    text.toUTF8String(result);
    return result;
}

std::string_view prefixCharacters(std::string_view utf8, std::size_t count) {
    if (count == 0) return utf8.substr(0, 0);
    CharacterEnds ends(utf8);
    std::size_t taken = 0;
    std::size_t position = 0;
    while (taken < count) {
        const auto end = ends.next();
        if (!end) return utf8;
        position = *end;
        ++taken;
    }
    return utf8.substr(0, position);
}

}  // namespace vividra::text
