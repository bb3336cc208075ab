/*
 * Probes a URL by fetching until the first body byte and stopping there, reusing one curl handle
 * across calls so connections stay open. FirstByteSession owns that handle through Handle. Each
 * get() resets its options, reapplies transportSafety and the time-outs, and points three
 * callbacks at a FirstByteExchange on its stack. The body callback aborts at the first byte, which
 * get() counts as success, and Answer carries the status and whether a byte came. Failures map to
 * TransferError as for whole-document requests.
 */
#include "WallpaperCore/Delivery/HTTPFirstByte.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <stdexcept>

#include "Platform/Concurrency/Cancellation.hpp"
#include "WallpaperCore/Delivery/HTTPDataRequest.hpp"
#include "WallpaperCore/Delivery/TransferError.hpp"
#include "WallpaperCore/Delivery/TransportSafety.hpp"

namespace vividra {

namespace {

// What the callbacks of one request share.
struct FirstByteExchange {
    std::stop_token stop;
    bool receivedByte = false;
    std::size_t headerBytes = 0;  // of the answer being received
    bool headersExceeded = false;
    char errorText[CURL_ERROR_SIZE] = {};
};

// Only counts header bytes, storing nothing. A status line restarts the count, so redirects and
// interim answers do not add up toward the bound.
size_t onFirstByteHeader(char* data, size_t size, size_t count, void* context) {
    auto& exchange = *static_cast<FirstByteExchange*>(context);
    const size_t length = size * count;
    if (std::string_view(data, length).starts_with("HTTP/")) exchange.headerBytes = 0;
    exchange.headerBytes += length;
    if (exchange.headerBytes > httpData::maximumHeaderBytes) {
        exchange.headersExceeded = true;
        return 0;
    }
    return length;
}

// The first byte ends the transfer.
size_t onFirstByteBody(char*, size_t size, size_t count, void* context) {
    // A zero-length call returns 0, which equals its length, so the transfer continues.
    if (size * count == 0) return 0;
    static_cast<FirstByteExchange*>(context)->receivedByte = true;
    // Aborting with a write error stops the download after the first chunk. get() recognises this
    // case by receivedByte.
    return CURL_WRITEFUNC_ERROR;
}

int onFirstByteProgress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<FirstByteExchange*>(context)->stop.stop_requested() ? 1 : 0;
}

}  // namespace

// Frees the easy handle when the session is destroyed, skipping a handle that was never created.
struct FirstByteSession::Handle {
    CURL* easy = nullptr;
    ~Handle() {
        if (easy != nullptr) curl_easy_cleanup(easy);
    }
};

FirstByteSession::FirstByteSession(std::optional<std::filesystem::path> certificateAuthorities)
    : certificateAuthorities_(std::move(certificateAuthorities)), handle_(std::make_unique<Handle>()) {
    transportSafety::initialiseLibrary();
    handle_->easy = curl_easy_init();
    if (handle_->easy == nullptr) throw std::runtime_error("libcurl cannot create a transfer");
}

FirstByteSession::~FirstByteSession() = default;

FirstByteSession::Answer FirstByteSession::get(const Url& url,
                                               const std::vector<std::pair<std::string, std::string>>& headers,
                                               std::stop_token stop) {
    platform::checkCancellation(stop);
    CURL* easy = handle_->easy;
    // Options of the request before go; the connections stay.
    curl_easy_reset(easy);
    FirstByteExchange exchange;
    exchange.stop = stop;
    transportSafety::Guard guard{.easy = easy};
    const std::string address = url.string();

    transportSafety::setOption(easy, CURLOPT_URL, address.c_str());
    transportSafety::apply(guard, address, certificateAuthorities_);
    transportSafety::setOption(easy, CURLOPT_HTTPGET, 1L);
    // idleTimeout bounds both connecting and stalls, while requestTimeout bounds the whole
    // request.
    transportSafety::setOption(easy, CURLOPT_CONNECTTIMEOUT, static_cast<long>(idleTimeout.count()));
    transportSafety::setOption(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    transportSafety::setOption(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(idleTimeout.count()));
    transportSafety::setOption(easy, CURLOPT_TIMEOUT, static_cast<long>(requestTimeout.count()));
    transportSafety::setOption(easy, CURLOPT_ERRORBUFFER, exchange.errorText);
    transportSafety::setOption(easy, CURLOPT_HEADERFUNCTION, &onFirstByteHeader);
    transportSafety::setOption(easy, CURLOPT_HEADERDATA, static_cast<void*>(&exchange));
    transportSafety::setOption(easy, CURLOPT_WRITEFUNCTION, &onFirstByteBody);
    transportSafety::setOption(easy, CURLOPT_WRITEDATA, static_cast<void*>(&exchange));
    transportSafety::setOption(easy, CURLOPT_NOPROGRESS, 0L);
    transportSafety::setOption(easy, CURLOPT_XFERINFOFUNCTION, &onFirstByteProgress);
    transportSafety::setOption(easy, CURLOPT_XFERINFODATA, static_cast<void*>(&exchange));

    // A raw list, freed by hand on each exit: the two throws in the loop and after the perform.
    curl_slist* lines = nullptr;
    const auto freeLines = [&] { curl_slist_free_all(lines); };
    for (const auto& [name, value] : headers) {
        // A value that could end the line early would smuggle in a header of its own.
        const bool safe = std::ranges::none_of(name + value, [](unsigned char c) { return c < 0x20 || c == 0x7f; }) &&
                          !name.empty() && name.find(':') == std::string::npos;
        if (!safe) {
            freeLines();
            throw TransferError(CURLE_BAD_FUNCTION_ARGUMENT, "A request header holds a control character.");
        }
        curl_slist* extended = curl_slist_append(lines, (name + ": " + value).c_str());
        if (extended == nullptr) {
            freeLines();
            throw std::bad_alloc();
        }
        lines = extended;
    }
    if (lines != nullptr) transportSafety::setOption(easy, CURLOPT_HTTPHEADER, lines);

    const CURLcode code = curl_easy_perform(easy);
    // The option is cleared before the list is freed, so the reused handle never points at freed
    // lines.
    transportSafety::setOption(easy, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
    freeLines();
    Answer answer;
    // Read before the stop check. A cancelled call still throws rather than answering.
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &answer.status);
    answer.receivedByte = exchange.receivedByte;
    if (stop.stop_requested()) throw platform::Cancelled();
    // Any HTTP status is returned for the caller to judge; only transport failures throw.
    if (code == CURLE_OK || (code == CURLE_WRITE_ERROR && exchange.receivedByte)) return answer;
    if (exchange.headersExceeded)
        throw TransferError(CURLE_WEIRD_SERVER_REPLY, std::string(transportSafety::oversizedHeadersText));
    if (guard.refusedUnencrypted && code == CURLE_COULDNT_CONNECT)
        throw TransferError(code, std::string(transportSafety::refusedUnencryptedText));
    // Prefers curl's detailed buffer text and falls back to the generic message for the code.
    throw TransferError(code, exchange.errorText[0] != '\0' ? std::string(exchange.errorText)
                                                            : std::string(curl_easy_strerror(code)));
}

}  // namespace vividra
