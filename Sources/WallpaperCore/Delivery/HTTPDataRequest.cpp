/*
 * Performs one blocking libcurl GET and collects the final answer's status, header lines and body
 * in memory. get() builds an Exchange on its stack and passes its address to three callbacks:
 * onHeader gathers each answer's lines afresh, onBody keeps at most one byte past the bound, and
 * onProgress aborts once the stop token fires. After curl_easy_perform returns, the flags those
 * callbacks left in the Exchange decide whether the answer is returned or which TransferError is
 * thrown.
 */
#include "WallpaperCore/Delivery/HTTPDataRequest.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "Platform/Concurrency/Cancellation.hpp"
#include "WallpaperCore/Delivery/DeliveryError.hpp"
#include "WallpaperCore/Delivery/TransferError.hpp"
#include "WallpaperCore/Delivery/TransportSafety.hpp"

namespace vividra {

namespace {

// What the callbacks of one request share.
struct Exchange {
    // Copied from the request. onBody keeps at most this many bytes plus one, so that an overlong
    // body can be told apart from one exactly at the bound.
    std::size_t maximumBodyBytes = 0;
    std::stop_token stop;
    HTTPDataResponse response;
    std::size_t headerBytes = 0;  // of the answer being received
    bool headersExceeded = false;
    // curl writes its detailed failure text here. It starts zero-filled, so an empty first
    // character means curl wrote nothing.
    char errorText[CURL_ERROR_SIZE] = {};
};

// Lets unique_ptr free the handle with curl's own cleanup call on every exit path, throws
// included.
struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Equal lengths plus a case-insensitive prefix match amount to case-insensitive equality of the
// whole strings, so "ETag" matches "etag".
bool lowerEquals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && transportSafety::hasPrefixIgnoringCase(a, b);
}

std::string_view trimmed(std::string_view text) {
    constexpr std::string_view space = " \t\r\n";
    const auto first = text.find_first_not_of(space);
    // An empty or all-white-space line yields an empty view.
    if (first == std::string_view::npos) return {};
    // Example: for "  gzip\r\n", first is 2 and the last non-space index is 5, so substr(2, 4)
    // gives "gzip".
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

// Each answer's header lines: a status line starts a new answer (a redirect's or an
// interim one), so only the final answer's lines are kept.
size_t onHeader(char* data, size_t size, size_t count, void* context) {
    auto& exchange = *static_cast<Exchange*>(context);
    const size_t length = size * count;
    const std::string_view line(data, length);
    if (line.starts_with("HTTP/")) {
        exchange.headerBytes = 0;
        exchange.response.headers.clear();
    }
    exchange.headerBytes += length;
    // Returning a count other than length makes curl abort the transfer. The flag lets get() tell
    // this abort apart from other write failures.
    if (exchange.headerBytes > httpData::maximumHeaderBytes) {
        exchange.headersExceeded = true;
        return 0;
    }
    // Status lines and lines without a colon, such as the blank terminator, count toward the
    // header bound but are not stored.
    if (const auto colon = line.find(':'); colon != std::string_view::npos && !line.starts_with("HTTP/")) {
        exchange.response.headers.emplace_back(std::string(trimmed(line.substr(0, colon))),
                                               std::string(trimmed(line.substr(colon + 1))));
    }
    return length;
}

size_t onBody(char* data, size_t size, size_t count, void* context) {
    auto& exchange = *static_cast<Exchange*>(context);
    const size_t length = size * count;
    std::string& body = exchange.response.body;
    // This is the space left up to maximumBodyBytes + 1. Example: with a bound of 10 and 8 bytes
    // held, room is 3, so a 5-byte chunk appends 3 bytes and the body is marked exceeded. The
    // callback aborts at that point, so body never grows past the bound plus one.
    const std::size_t room = exchange.maximumBodyBytes + 1 - body.size();
    body.append(data, std::min(length, room));
    if (body.size() > exchange.maximumBodyBytes) {
        exchange.response.bodyExceeded = true;
        // curl reports this as CURLE_WRITE_ERROR, which get() accepts as an answer when
        // bodyExceeded is set.
        return CURL_WRITEFUNC_ERROR;
    }
    return length;
}

// Called by curl at least once a second: a stop ends the transfer.
int onProgress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // A non-zero return aborts the transfer. get() then sees the stop and throws Cancelled.
    return static_cast<Exchange*>(context)->stop.stop_requested() ? 1 : 0;
}

}  // namespace

// Linear scan in arrival order, so among repeated headers the first one wins.
std::optional<std::string> HTTPDataResponse::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (lowerEquals(key, name)) return value;
    }
    return std::nullopt;
}

namespace httpData {

HTTPDataResponse get(const HTTPDataRequest& request, std::stop_token stop,
                     const std::optional<std::filesystem::path>& certificateAuthorities) {
    // A stop that was already requested ends the call before any handle is created.
    platform::checkCancellation(stop);
    transportSafety::initialiseLibrary();
    const std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) throw std::runtime_error("libcurl cannot create a transfer");

    // exchange lives in this frame for the whole perform, which keeps the raw pointers handed to
    // the callbacks valid.
    Exchange exchange;
    exchange.maximumBodyBytes = request.maximumBodyBytes;
    exchange.stop = stop;
    transportSafety::Guard guard{.easy = easy.get()};
    const std::string url = request.url.string();

    transportSafety::setOption(easy.get(), CURLOPT_URL, url.c_str());
    // Applied after the URL because it takes the address too. It records in guard whether plain
    // HTTP was refused, and the error mapping below reads that flag.
    transportSafety::apply(guard, url, certificateAuthorities);
    transportSafety::setOption(easy.get(), CURLOPT_HTTPGET, 1L);
    transportSafety::setOption(easy.get(), CURLOPT_CONNECTTIMEOUT, static_cast<long>(request.timeout.count()));
    // Together with the next line, this fails a transfer that moves less than 1 byte per second
    // for `timeout` seconds.
    transportSafety::setOption(easy.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
    transportSafety::setOption(easy.get(), CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.timeout.count()));
    // An overall ceiling on the request, independent of the caller's timeout.
    transportSafety::setOption(easy.get(), CURLOPT_TIMEOUT, static_cast<long>(resourceTimeout.count()));
    transportSafety::setOption(easy.get(), CURLOPT_ERRORBUFFER, exchange.errorText);
    transportSafety::setOption(easy.get(), CURLOPT_HEADERFUNCTION, &onHeader);
    transportSafety::setOption(easy.get(), CURLOPT_HEADERDATA, static_cast<void*>(&exchange));
    transportSafety::setOption(easy.get(), CURLOPT_WRITEFUNCTION, &onBody);
    transportSafety::setOption(easy.get(), CURLOPT_WRITEDATA, static_cast<void*>(&exchange));
    // Progress calls are off unless this is 0, and onProgress is the only place that watches the
    // stop token during the transfer.
    transportSafety::setOption(easy.get(), CURLOPT_NOPROGRESS, 0L);
    transportSafety::setOption(easy.get(), CURLOPT_XFERINFOFUNCTION, &onProgress);
    transportSafety::setOption(easy.get(), CURLOPT_XFERINFODATA, static_cast<void*>(&exchange));

    std::unique_ptr<curl_slist, ListDeleter> headers;
    for (const auto& [name, value] : request.headers) {
        // A value that could end the line early would smuggle in a header of its own.
        const bool safe = std::ranges::none_of(name + value, [](unsigned char c) { return c < 0x20 || c == 0x7f; }) &&
                          !name.empty() && name.find(':') == std::string::npos;
        // Control bytes cover CR and LF. An empty name or a colon in the name is refused as well,
        // since either would change where curl sees the name end.
        if (!safe) throw TransferError(CURLE_BAD_FUNCTION_ARGUMENT, "A request header holds a control character.");
        // If the append fails, the old list is still owned by headers and is freed when bad_alloc
        // unwinds. On success, release() gives up ownership before reset() takes the returned head
        // back, so a head that append returned unchanged is never freed twice.
        curl_slist* extended = curl_slist_append(headers.get(), (name + ": " + value).c_str());
        if (!extended) throw std::bad_alloc();
        static_cast<void>(headers.release());
        headers.reset(extended);
    }
    if (headers) transportSafety::setOption(easy.get(), CURLOPT_HTTPHEADER, headers.get());

    const CURLcode code = curl_easy_perform(easy.get());
    // Read whatever the result code; it stays 0 when no HTTP answer arrived.
    curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &exchange.response.status);
    // Checked before the result code, so a stop wins over whatever error the abort produced.
    if (stop.stop_requested()) throw platform::Cancelled();
    // A body cut at the bound is returned with bodyExceeded set rather than thrown, and any status
    // is returned for the caller to judge.
    if (code == CURLE_OK || (code == CURLE_WRITE_ERROR && exchange.response.bodyExceeded)) {
        return std::move(exchange.response);
    }
    if (exchange.headersExceeded || (code == CURLE_OUT_OF_MEMORY && exchange.response.body.empty()))
        throw TransferError(CURLE_WEIRD_SERVER_REPLY, std::string(transportSafety::oversizedHeadersText));
    if (guard.refusedUnencrypted && code == CURLE_COULDNT_CONNECT)
        throw TransferError(code, std::string(transportSafety::refusedUnencryptedText));
    // Prefers curl's detailed buffer text and falls back to the generic message for the code.
    throw TransferError(code, exchange.errorText[0] != '\0' ? std::string(exchange.errorText)
                                                            : std::string(curl_easy_strerror(code)));
}

}  // namespace httpData

}  // namespace vividra
