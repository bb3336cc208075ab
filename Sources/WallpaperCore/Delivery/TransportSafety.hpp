#pragma once
// The transport rules every request to the delivery service obeys, shared by the file
// transfers and the document requests (internal to the delivery code; it speaks libcurl):
// TLS peer and host verification always on; protocols "http" and "https" for the request
// and its redirects (at most 16); unencrypted HTTP only to a loopback address, checked
// for the address actually connected, for every redirect hop, before anything is sent;
// and never through a proxy, whose address says nothing about where the request goes.

#include <curl/curl.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vividra::transportSafety {

// The description of a request refused for sending plain HTTP off this computer.
inline constexpr std::string_view refusedUnencryptedText = "Unencrypted HTTP is allowed only to this computer.";
// A server whose answer's header lines pass the bound (or never end) gave no status:
// the transfer fails as a bad server reply (CURLE_WEIRD_SERVER_REPLY) in these words.
inline constexpr std::string_view oversizedHeadersText = "The server's answer has too many header bytes.";

// What the open-socket check of one request knows and finds.
struct Guard {
    CURL* easy = nullptr;
    // Plain HTTP (a redirect of an https request) might be sent through a proxy.
    bool plainHTTPMayUseProxy = false;
    // A connection for plain HTTP to a remote address (or through a proxy) was refused.
    bool refusedUnencrypted = false;
};

// Sets one libcurl option; throws std::runtime_error when libcurl refuses it.
template <typename Value>
void setOption(CURL* easy, CURLoption option, Value value) {
    if (curl_easy_setopt(easy, option, value) != CURLE_OK) throw std::runtime_error("libcurl refused a transfer option");
}

// ASCII case-insensitive prefix test.
bool hasPrefixIgnoringCase(std::string_view text, std::string_view prefix);

// Sets the rules above on `guard.easy` for `url`: the proxy rule, the protocols, the
// redirects, TLS verification (with `certificateAuthorities` in place of the system's
// store when given), no signals, and the open-socket check, which reports to `guard`
// (so `guard` must outlive the transfer). Throws std::runtime_error when libcurl
// refuses an option.
void apply(Guard& guard, const std::string& url, const std::optional<std::filesystem::path>& certificateAuthorities);

// Starts libcurl once per process.
void initialiseLibrary();

}  // namespace vividra::transportSafety
