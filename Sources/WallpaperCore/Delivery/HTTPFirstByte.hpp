#pragma once
// Requests timed to the first byte of their answer (the benchmark's delivery figure): a
// GET that ends as soon as the body's first byte arrives, or with the answer when its
// body is empty, on the transport rules of every delivery request (TransportSafety).
// One session is one libcurl handle, so its requests reuse connections as far as libcurl
// can; a session serves one thread at a time.
//
//     FirstByteSession session(certificateAuthorities);
//     const long status = session.get(url, {{"User-Agent", agent}}, stop).status;

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "WallpaperCore/Support/Url.hpp"

namespace vividra {

class FirstByteSession {
public:
    // No connection within this time, or no byte for this long, fails a request.
    static constexpr std::chrono::seconds idleTimeout{30};
    // The longest whole request.
    static constexpr std::chrono::seconds requestTimeout{60};

    struct Answer {
        // The final answer's status (after redirects).
        long status = 0;
        // Whether a body byte arrived (false: the body was empty).
        bool receivedByte = false;
    };

    // `certificateAuthorities` replaces the system's store (tests).
    explicit FirstByteSession(std::optional<std::filesystem::path> certificateAuthorities = std::nullopt);
    ~FirstByteSession();
    FirstByteSession(const FirstByteSession&) = delete;
    FirstByteSession& operator=(const FirstByteSession&) = delete;

    // Sends the request with the header lines given and returns at the first body byte
    // (the rest is not read) or at the end of an empty answer, whatever its status.
    // Blocks. Throws TransferError for a failed connection or time-out (and the
    // transport rules' refusals), platform::Cancelled when `stop` fires.
    Answer get(const Url& url, const std::vector<std::pair<std::string, std::string>>& headers,
               std::stop_token stop = {});

private:
    struct Handle;
    std::optional<std::filesystem::path> certificateAuthorities_;
    std::unique_ptr<Handle> handle_;
};

}  // namespace vividra
