/*
 * Converts resume data between its struct and compact JSON and checks validators. decode rejects
 * malformed JSON, an empty address, a count below 1, a weak or over-long tag, an unsendable date,
 * or data with no validator at all. encode writes the address, the count and only the validators
 * that are set.
 */
#include "WallpaperCore/Delivery/TransferResumeData.hpp"

#include <algorithm>

#include "WallpaperCore/Support/Json.hpp"

namespace vividra {

namespace {

// Each validator is capped, so a 129-character tag or date is refused.
constexpr std::size_t maximumValidatorLength = 128;

bool isVisible(char c) { return c >= 0x21 && c <= 0x7E; }

}  // namespace

// Two quotes (`""`) pass with an empty inside, while W/"x" fails on its first character.
bool TransferResumeData::isStrongEntityTag(std::string_view text) {
    if (text.size() < 2 || text.size() > maximumValidatorLength) return false;
    if (text.front() != '"' || text.back() != '"') return false;
    const auto inner = text.substr(1, text.size() - 2);
    return std::ranges::all_of(inner, [](char c) { return isVisible(c) && c != '"'; });
}

bool TransferResumeData::isSendableDate(std::string_view text) {
    if (text.empty() || text.size() > maximumValidatorLength) return false;
    return std::ranges::all_of(text, [](char c) { return isVisible(c) || c == ' '; });
}

// Any DecodeError from parsing or from a missing or mistyped field yields none instead of
// escaping.
std::optional<TransferResumeData> TransferResumeData::decode(std::string_view bytes) {
    TransferResumeData data;
    try {
        const Json object = json::requireObject(json::parse(bytes));
        data.url = json::required<std::string>(object, "url");
        data.bytes = json::required<std::int64_t>(object, "bytes");
        data.entityTag = json::optional<std::string>(object, "entityTag");
        data.lastModified = json::optional<std::string>(object, "lastModified");
    } catch (const DecodeError&) {
        return std::nullopt;
    }
    if (data.url.empty() || data.bytes < 1) return std::nullopt;
    if (data.entityTag && !isStrongEntityTag(*data.entityTag)) return std::nullopt;
    if (data.lastModified && !isSendableDate(*data.lastModified)) return std::nullopt;
    // validator() dereferences lastModified when there is no tag, so at least one must be present.
    if (!data.entityTag && !data.lastModified) return std::nullopt;
    return data;
}

std::string TransferResumeData::encode() const {
    Json object = {{"url", url}, {"bytes", bytes}};
    // Absent validators are left out of the object rather than written empty.
    if (entityTag) object["entityTag"] = *entityTag;
    if (lastModified) object["lastModified"] = *lastModified;
    return json::writeCompact(object);
}

}  // namespace vividra
