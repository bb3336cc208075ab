#pragma once
// Whether a player can play what a preview resolved to: a local file, or a stream from the
// delivery service over HTTPS. Blocking and stateless: any thread may call it.

#include <chrono>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>

namespace vividra::playabilityProbe {

struct Options {
    // The authorities trusted for a stream in place of the system's store.
    std::optional<std::filesystem::path> certificateAuthorities;
    // The longest the opening and the reading of the header may take, in all.
    std::chrono::nanoseconds timeout = std::chrono::seconds(60);
    // Ends the probe early with platform::Cancelled.
    std::stop_token stop;
};

// The failure texts of a load that does not complete.
namespace failureText {
// Followed by libavformat's reason ("Server returned 404 Not Found", an unknown format, a
// refused certificate, ...).
inline constexpr const char* notOpened = "The media could not be loaded: ";
inline constexpr const char* timedOut = "The media did not load within the time allowed.";
}  // namespace failureText

// True when the container opens and holds a video stream (not cover art) that this build
// decodes; false when it opens without one (an audio-only file, for example). The file is
// read through the file protocol only.
// Throws MediaFailure::invalid (a container that does not open, or `timeout` passed),
// std::filesystem::filesystem_error (the file cannot be opened) and platform::Cancelled.
bool isPlayable(const std::filesystem::path& file, const Options& options);

// The same for an "https" address, reached with the protocols "https", "tls" and "tcp"
// only (no redirect to another protocol, no local file), with the server's certificate
// verified against the system's authorities or `certificateAuthorities`. An HTTP error,
// a refused certificate or a body that is no media does not open: MediaFailure::invalid.
bool isPlayable(const std::string& address, const Options& options);

}  // namespace vividra::playabilityProbe
