#pragma once
// One media file moved from the delivery service into a staging file beside its
// destination: throttled progress, an upper bound on the size, resumption after an
// interruption and cancellation. It knows nothing of digests or the verification
// ledger: the asset downloader verifies the staged file and moves it into place.
//
// Side files of a destination D, in D's folder (the path extension is appended, so
// "42.mp4" gets "42.mp4.resume"; "42" gets "42.resume"):
//   D.resume   the resume data of an interrupted transfer (written atomically); the
//              only state carried from one attempt to the next
//   D.partial  the body received so far; the HTTP client writes it, keeps it only
//              while D.resume describes it, and moves it on success
//   D.staged   the complete body, from the end of the transfer until the caller
//              moves it to D

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

#include "Platform/Time/Clock.hpp"
#include "WallpaperCore/Delivery/DownloadProgress.hpp"
#include "WallpaperCore/Catalog/MediaManifest.hpp"
#include "WallpaperCore/Delivery/TransferError.hpp"
#include "WallpaperCore/Delivery/TransferSession.hpp"
#include "WallpaperCore/Support/Url.hpp"

namespace vividra {

class HTTPFileTransfer : public std::enable_shared_from_this<HTTPFileTransfer> {
public:
    // Called on the session's callback thread, never on the caller's: must be safe to
    // call from any thread and must not throw.
    using Report = std::function<void(const DownloadProgress&)>;

    // Reports come at most this often per transfer, plus the one that reaches the full size.
    static constexpr double progressInterval = 0.1;

    // Downloads `url` into the staging file of `destination` (whose folder the caller
    // has created) and returns that file's location, always stagingURL(destination).
    // Blocks until the transfer ends. A stop requested on `stopToken` (also before the
    // call) cancels the transfer, which keeps what was received for a later resume.
    // Throws:
    //   platform::Cancelled        the stop token was stopped (whatever else happened)
    //   DeliveryError::integrity   the body grew past asset.bytes
    //   DeliveryError::invalidResponse(status)  a status other than 200 or 206
    //                              (0 without an HTTP response)
    //   std::filesystem::filesystem_error       the body could not be moved to the staging file
    //   TransferError              the HTTP client's failure (connection, time-out, TLS, disk, ...)
    //   DeliveryError::unavailable the transfer ended without an error and without a body
    static std::filesystem::path transfer(const Url& url, const MediaAsset& asset,
                                          const std::filesystem::path& destination, Report progress,
                                          std::stop_token stopToken = {},
                                          TransferSession& session = TransferSession::shared());

    // The side files of a destination.
    static std::filesystem::path resumeURL(const std::filesystem::path& destination);
    static std::filesystem::path stagingURL(const std::filesystem::path& destination);
    static std::filesystem::path partialURL(const std::filesystem::path& destination);

    // A transfer must be owned by a std::shared_ptr (start() hands itself to the session).
    // `clock` times the progress throttle on its monotonic clock.
    HTTPFileTransfer(std::filesystem::path destination, MediaAsset asset, Report report,
                     const platform::Clock& clock = platform::SystemClock::shared());
    HTTPFileTransfer(const HTTPFileTransfer&) = delete;
    HTTPFileTransfer& operator=(const HTTPFileTransfer&) = delete;

    // The wait for one transfer (see transfer()): reads the resume file, starts the task
    // on `session` and blocks until its completion. A transfer cancelled before its start
    // throws platform::Cancelled at once, without a request and without touching a file.
    // Call it once.
    std::filesystem::path start(const Url& url, TransferSession& session = TransferSession::shared());

    // Any thread, any time, any number of times. Cancels a running task, asking the
    // client for resume data; before the start it only keeps the transfer from starting.
    void cancel();

    const std::filesystem::path& resumeURL() const { return resumeURL_; }
    const std::filesystem::path& stagingURL() const { return stagingURL_; }
    const std::filesystem::path& partialURL() const { return partialURL_; }
    const MediaAsset& asset() const { return asset_; }

    // The session's callbacks, made one at a time on its callback thread.
    // `totalBytes`: the bytes received so far (those held from an earlier attempt included).
    void wrote(std::int64_t totalBytes, TransferSession::TaskId task);
    // The body is complete in `location` (the client removes whatever is left there
    // afterwards), or the response was refused before its body (`location` empty);
    // `status` is the HTTP status, 0 without an HTTP response.
    void finishedDownloading(const std::optional<std::filesystem::path>& location, long status);
    // The task ended, with the client's error or none.
    void completed(const std::optional<TransferError>& error);

private:
    std::filesystem::path resumeURL_;
    std::filesystem::path stagingURL_;
    std::filesystem::path partialURL_;
    MediaAsset asset_;
    Report report_;
    const platform::Clock& clock_;

    // The outcome handed from the completion to the waiting start(): the staged file, or
    // the error (moved over whole, so that only the waiting thread holds it).
    struct Outcome {
        std::filesystem::path staged;
        std::exception_ptr error;
    };

    // Guarded by lock_.
    std::mutex lock_;
    std::condition_variable resumed_;
    bool continuation_ = false;  // a start() waits for the completion
    std::optional<Outcome> outcome_;
    std::optional<TransferSession::TaskId> task_;
    bool cancelled_ = false;
    TransferSession* session_ = nullptr;

    // Touched only on the session's callback thread.
    std::optional<std::filesystem::path> staged_;
    std::exception_ptr failure_;
    std::optional<double> lastProgress_;  // monotonic seconds; none: no report yet
};

}  // namespace vividra
