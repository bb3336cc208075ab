#pragma once
// Our HTTP client's resume data: what it needs to continue an interrupted transfer,
// and nothing else. The held body itself lies at a location derived from the
// destination (HTTPFileTransfer::partialURL), never at a path read from this data.
//
// A compact JSON object: "url" (the address asked for), "bytes" (the count of bytes
// held), and the validators of the response that delivered them, "entityTag" (a strong
// ETag) and/or "lastModified". A continuation is asked with "Range: bytes=<bytes>-" and
// "If-Range: <validator>", so a changed file comes back whole (200) and starts afresh.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vividra {

struct TransferResumeData {
    std::string url;
    std::optional<std::string> entityTag = std::nullopt;
    std::optional<std::string> lastModified = std::nullopt;
    std::int64_t bytes = 0;

    // The value of "If-Range": the entity tag, else the modification date.
    const std::string& validator() const { return entityTag ? *entityTag : *lastModified; }

    // A strong entity tag: '"', visible characters other than '"', '"' (a weak one,
    // W/"...", cannot answer "If-Range").
    static bool isStrongEntityTag(std::string_view text);
    // A modification date that can be sent back: 1 to 128 visible ASCII characters and
    // spaces, no line break or control character.
    static bool isSendableDate(std::string_view text);

    // The resume data in `bytes`, or none when they are not in this format, the address
    // is empty, the count is below 1, or there is no sendable validator.
    static std::optional<TransferResumeData> decode(std::string_view bytes);
    // The longest resume file read (an address, two validators and a count): 1 MiB.
    static constexpr std::size_t maximumBytes = std::size_t{1} << 20;
    std::string encode() const;

    bool operator==(const TransferResumeData&) const = default;
};

}  // namespace vividra
