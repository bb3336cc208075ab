/*
 * Parses RFC 3986 reference text by peeling components off in order: a scheme up to a leading ":",
 * the fragment after the first "#", the query after the first "?", an authority after "//" split
 * into user info, host and port, and last the path. Each component is checked against its own
 * character set, in which a "%" must start a two-digit escape, and any failed check rejects the
 * whole text. appendingPath changes path_ and then rebuilds text_ from the components so the two
 * agree, and fromJson accepts only references with a scheme.
 */
#include "WallpaperCore/Support/Url.hpp"

#include <algorithm>

namespace vividra {

namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isUnreserved(char c) { return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
bool isSubDelimiter(char c) { return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos; }
bool isPathCharacter(char c) { return isUnreserved(c) || isSubDelimiter(c) || c == ':' || c == '@'; }

// Every byte passes `allowed`, or is a "%" followed by two hexadecimal digits.
template <class Allowed>
bool isEncodedWith(std::string_view text, Allowed allowed) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%') {
            // A "%" needs two more bytes: in "a%4" the "%" sits at 1, and 1 + 2 is not below the
            // length 3, so the text is refused.
            if (i + 2 >= text.size()) return false;
            if (!isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2])) return false;
            i += 2;
        } else if (!allowed(text[i])) {
            return false;
        }
    }
    return true;
}

bool isScheme(std::string_view text) {
    return !text.empty() && isAlpha(text.front()) &&
           std::ranges::all_of(text, [](char c) { return isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.'; });
}

}  // namespace

std::optional<Url> Url::parse(std::string_view text) {
    Url url;
    url.text_ = std::string(text);
    std::string_view rest = text;

    const std::size_t schemeEnd = rest.find_first_of(":/?#");
    if (schemeEnd != std::string_view::npos && rest[schemeEnd] == ':') {
        // A relative reference may not have a ":" in its first segment.
        if (!isScheme(rest.substr(0, schemeEnd))) return std::nullopt;
        url.scheme_ = std::string(rest.substr(0, schemeEnd));
        rest.remove_prefix(schemeEnd + 1);
    }

    const auto queryOrFragment = [](char c) { return isPathCharacter(c) || c == '/' || c == '?'; };
    // The fragment is cut off first, at the first "#", so a "?" inside it stays there: "p?q#f?g"
    // gives fragment "f?g" and query "q".
    if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
        const std::string_view fragment = rest.substr(hash + 1);
        if (!isEncodedWith(fragment, queryOrFragment)) return std::nullopt;
        url.fragment_ = std::string(fragment);
        rest = rest.substr(0, hash);
    }
    if (const std::size_t question = rest.find('?'); question != std::string_view::npos) {
        const std::string_view query = rest.substr(question + 1);
        if (!isEncodedWith(query, queryOrFragment)) return std::nullopt;
        url.query_ = std::string(query);
        rest = rest.substr(0, question);
    }

    if (rest.starts_with("//")) {
        // The authority runs from after "//" to the next "/" or the end, and the path keeps that
        // "/": "//h:80/a" gives authority "h:80" and path "/a".
        const std::size_t pathStart = std::min(rest.find('/', 2), rest.size());
        std::string_view authority = rest.substr(2, pathStart - 2);
        url.authority_ = std::string(authority);
        rest.remove_prefix(pathStart);

        // Only the last "@" splits, so an earlier unescaped "@" lies in the user info and fails
        // its check.
        if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
            const std::string_view userInfo = authority.substr(0, at);
            if (!isEncodedWith(userInfo, [](char c) { return isUnreserved(c) || isSubDelimiter(c) || c == ':'; })) {
                return std::nullopt;
            }
            url.userInfo_ = std::string(userInfo);
            authority.remove_prefix(at + 1);
        }

        std::string_view host = authority;
        std::size_t hostEnd = std::string_view::npos;
        if (authority.starts_with('[')) {
            const std::size_t close = authority.find(']');
            if (close == std::string_view::npos) return std::nullopt;
            const std::string_view literal = authority.substr(1, close - 1);
            if (literal.empty() ||
                !std::ranges::all_of(literal, [](char c) { return isUnreserved(c) || isSubDelimiter(c) || c == ':'; })) {
                return std::nullopt;
            }
            hostEnd = close + 1;
            if (hostEnd < authority.size() && authority[hostEnd] != ':') return std::nullopt;
        } else {
            hostEnd = authority.find(':');
            if (!isEncodedWith(authority.substr(0, hostEnd),
                               [](char c) { return isUnreserved(c) || isSubDelimiter(c); })) {
                return std::nullopt;
            }
        }
        // In "[::1]:8080" hostEnd is 5, so the port is "8080" and the host "[::1]"; "h:" gives an
        // empty port, since all_of holds when there are no digits.
        if (hostEnd != std::string_view::npos && hostEnd < authority.size()) {
            const std::string_view port = authority.substr(hostEnd + 1);
            if (!std::ranges::all_of(port, isDigit)) return std::nullopt;
            url.port_ = std::string(port);
            host = authority.substr(0, hostEnd);
        }
        url.host_ = std::string(host);
    }

    if (!isEncodedWith(rest, [](char c) { return isPathCharacter(c) || c == '/'; })) return std::nullopt;
    url.path_ = std::string(rest);
    return url;
}

Url Url::appendingPath(std::string_view relativePath) const {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string path = path_;
    while (path.ends_with('/')) path.pop_back();
    while (relativePath.starts_with('/')) relativePath.remove_prefix(1);
    // The trims above leave exactly this one separator: "/a/" with "/b c" becomes "/a/b%20c", and
    // an empty base with "x" becomes "/x".
    path += '/';
    for (const char c : relativePath) {
        // A "%" is not a path character, so an escape already in the argument is escaped again:
        // "%20" becomes "%2520".
        if (isPathCharacter(c) || c == '/') {
            path += c;
        } else {
            const auto byte = static_cast<unsigned char>(c);
            path += '%';
            path += hex[byte >> 4];
            path += hex[byte & 0x0F];
        }
    }

    Url url = *this;
    url.path_ = std::move(path);
    url.text_.clear();
    // Reassembles the text in RFC 3986 order from the stored components; the authority is reused
    // as written, so its user info, host and port are unchanged.
    if (scheme_) url.text_ += *scheme_ + ":";
    if (authority_) url.text_ += "//" + *authority_;
    url.text_ += url.path_;
    if (query_) url.text_ += "?" + *query_;
    if (fragment_) url.text_ += "#" + *fragment_;
    return url;
}

Url Url::fromJson(const Json& value) {
    const std::string text = json::decode<std::string>(value);
    auto url = parse(text);
    // parse accepts relative references, so a text such as "/path" is refused here for lacking a
    // scheme.
    if (!url || !url->scheme_) throw DecodeError("", "expected an absolute URL, found " + value.dump());
    return std::move(*url);
}

}  // namespace vividra
