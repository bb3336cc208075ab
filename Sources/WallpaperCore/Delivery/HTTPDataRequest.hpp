#pragma once
// A small document fetched whole from the delivery service (the catalogue, the update
// feed and their detached signatures): one GET with the caller's headers and time-out,
// the body kept in memory up to a bound. The transport rules are those of the file
// transfers (TransportSafety): TLS verification always on, "https", or "http" to this
// computer only, no proxy for plain HTTP; no cookies, no cache, no content encoding,
// and no header the caller did not ask for (no "User-Agent" either).
//
//     HTTPDataResponse response = httpData::get({.url = origin.appendingPath("v1/catalog.json"),
//                                                 .timeout = 20s,
//                                                 .headers = {{"User-Agent", AppIdentity::userAgent()}},
//                                                 .maximumBodyBytes = 19'999'999},
//                                                stopToken);

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "WallpaperCore/Support/Url.hpp"

namespace vividra {

struct HTTPDataRequest {
    Url url;
    // No connection within this time, or no byte for this long, fails the request.
    std::chrono::seconds timeout{60};
    // Header lines to send, in order (name, value).
    std::vector<std::pair<std::string, std::string>> headers;
    // The body is kept up to this many bytes; a longer one is cut off one byte past the
    // bound and the answer marked `bodyExceeded`.
    std::size_t maximumBodyBytes = 1'048'576;
};

struct HTTPDataResponse {
    // The final answer's status (after redirects).
    long status = 0;
    // The final answer's header lines (name as sent, value without the surrounding
    // white space), in order.
    std::vector<std::pair<std::string, std::string>> headers;
    // The body, or its first `maximumBodyBytes` + 1 bytes when it is longer.
    std::string body;
    bool bodyExceeded = false;

    // The value of the first header named `name` (any case), if any.
    std::optional<std::string> header(std::string_view name) const;
};

namespace httpData {

// The longest whole request: whatever the time-outs, a document arrives within this.
inline constexpr std::chrono::seconds resourceTimeout{3600};
// The header bytes one answer may bring.
inline constexpr std::size_t maximumHeaderBytes = 64 * 1024;

// Sends the request and waits for the whole answer, whatever its status. Blocks. A stop
// requested on `stop` ends it with platform::Cancelled. Throws TransferError for a
// failure of the connection (no connection, time-out, TLS refused, plain HTTP to
// another computer, a header line whose value holds a control character) and
// DeliveryError::invalidResponse(0) for an answer whose header lines pass
// `maximumHeaderBytes`. `certificateAuthorities` replaces the system's store (tests).
HTTPDataResponse get(const HTTPDataRequest& request, std::stop_token stop = {},
                     const std::optional<std::filesystem::path>& certificateAuthorities = std::nullopt);

}  // namespace httpData

}  // namespace vividra
