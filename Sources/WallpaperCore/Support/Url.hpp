#pragma once
// A URL reference (RFC 3986), kept as the exact text it was read from together with
// its parsed components. Two URLs are equal when their texts are equal.

#include <optional>
#include <string>
#include <string_view>

#include "WallpaperCore/Support/Json.hpp"

namespace vividra {

class Url {
public:
    // The reference the text spells, or none when it is not RFC 3986 syntax (a
    // character outside the grammar, a "%" without two hexadecimal digits, a port
    // that is not digits, ...). Relative references are accepted.
    static std::optional<Url> parse(std::string_view text);

    // The text exactly as given.
    const std::string& string() const { return text_; }

    // The scheme as written; none for a relative reference.
    const std::optional<std::string>& scheme() const { return scheme_; }
    // The text between "//" and the path; none without "//".
    const std::optional<std::string>& authority() const { return authority_; }
    // The part of the authority before its last "@"; none without "@".
    const std::optional<std::string>& userInfo() const { return userInfo_; }
    // The host as written (an IP literal keeps its brackets); empty when there is none.
    const std::string& host() const { return host_; }
    // The digits after the host's ":"; none without ":".
    const std::optional<std::string>& port() const { return port_; }
    const std::string& path() const { return path_; }
    const std::optional<std::string>& query() const { return query_; }
    const std::optional<std::string>& fragment() const { return fragment_; }

    // This URL with `relativePath` appended to its path as path components: exactly
    // one "/" between the two, a base path "/" and an empty one alike; query and
    // fragment kept. Bytes of `relativePath` that a path may not hold (a space,
    // "?", "#", "%", any byte above 0x7F, ...) are percent-encoded.
    Url appendingPath(std::string_view relativePath) const;

    // Decoding: a JSON string holding a URL with a scheme; anything else is a DecodeError.
    static Url fromJson(const Json& value);
    Json toJson() const { return Json(text_); }

    bool operator==(const Url& other) const { return text_ == other.text_; }

private:
    Url() = default;

    std::string text_;
    std::optional<std::string> scheme_;
    std::optional<std::string> authority_;
    std::optional<std::string> userInfo_;
    std::string host_;
    std::optional<std::string> port_;
    std::string path_;
    std::optional<std::string> query_;
    std::optional<std::string> fragment_;
};

}  // namespace vividra
