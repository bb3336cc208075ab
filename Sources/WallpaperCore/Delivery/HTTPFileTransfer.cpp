/*
 * Bridges a blocking caller and an asynchronous TransferSession. start() reads any resume data,
 * hands the shared transfer to the session and sleeps on resumed_. The session then calls wrote(),
 * finishedDownloading() and completed() on its callback thread. completed() settles the side files
 * and, only while a start() waits, publishes an Outcome under lock_ and wakes it. cancel() may
 * come from any thread and reaches the running task through task_ and session_ read under the
 * lock.
 */
#include "WallpaperCore/Delivery/HTTPFileTransfer.hpp"

#include <system_error>
#include <utility>

#include "Platform/Concurrency/Cancellation.hpp"
#include "WallpaperCore/Delivery/DeliveryError.hpp"
#include "WallpaperCore/Delivery/TransferResumeData.hpp"
#include "WallpaperCore/Support/Files.hpp"

namespace vividra {

namespace fs = std::filesystem;

namespace {

fs::path withExtensionAppended(const fs::path& destination, std::string_view extension) {
    fs::path side = destination;
    side += ".";
    side += extension;
    return side;
}

}  // namespace

fs::path HTTPFileTransfer::resumeURL(const fs::path& destination) { return withExtensionAppended(destination, "resume"); }
fs::path HTTPFileTransfer::stagingURL(const fs::path& destination) { return withExtensionAppended(destination, "staged"); }
fs::path HTTPFileTransfer::partialURL(const fs::path& destination) { return withExtensionAppended(destination, "partial"); }

fs::path HTTPFileTransfer::transfer(const Url& url, const MediaAsset& asset, const fs::path& destination,
                                    Report progress, std::stop_token stopToken, TransferSession& session) {
    // Shared ownership lets both the session and the stop callback keep the transfer alive while
    // it runs.
    const auto transfer = std::make_shared<HTTPFileTransfer>(destination, asset, std::move(progress));
    // Runs at once when the stop was requested before the wait began.
    const std::stop_callback onStop(stopToken, [transfer] { transfer->cancel(); });
    // onStop is destroyed when this returns, so a stop requested later no longer reaches cancel().
    return transfer->start(url, session);
}

HTTPFileTransfer::HTTPFileTransfer(fs::path destination, MediaAsset asset, Report report, const platform::Clock& clock)
    : resumeURL_(resumeURL(destination)),
      stagingURL_(stagingURL(destination)),
      partialURL_(partialURL(destination)),
      asset_(std::move(asset)),
      report_(std::move(report)),
      clock_(clock) {}

fs::path HTTPFileTransfer::start(const Url& url, TransferSession& session) {
    std::unique_lock guard(lock_);
    // A cancel() that came first, including the stop callback's immediate call, ends here before
    // any file is read.
    if (cancelled_) throw platform::Cancelled();
    // Set before the task starts, so that any completion of this task publishes an outcome for the
    // wait below.
    continuation_ = true;
    std::optional<std::string> resumeData;
    std::error_code error;
    if (fs::is_symlink(fs::symlink_status(resumeURL_, error))) {
        // Not ours: a fresh start, and the atomic writes of later resume data replace
        // a name, never write through one.
        files::removeIgnoringFailure(resumeURL_);
    } else {
        try {
            resumeData = files::read(resumeURL_, TransferResumeData::maximumBytes);
        } catch (const fs::filesystem_error&) {
            // Absent or unreadable: a fresh start.
        }
    }
    try {
        session_ = &session;
        // lock_ is still held here. A completion on the callback thread blocks on it until
        // resumed_.wait releases it.
        task_ = session.start(shared_from_this(), url, std::move(resumeData));
    } catch (...) {
        // No task started, so no completion will arrive. Clearing the flag keeps a later
        // completion from publishing an outcome nobody waits for.
        continuation_ = false;
        throw;
    }
    // The predicate covers spurious wake-ups and a notify sent before the wait began.
    resumed_.wait(guard, [this] { return outcome_.has_value(); });
    Outcome outcome = std::move(*outcome_);
    outcome_.reset();
    guard.unlock();
    if (outcome.error) std::rethrow_exception(std::move(outcome.error));
    return outcome.staged;
}

void HTTPFileTransfer::cancel() {
    std::optional<TransferSession::TaskId> task;
    TransferSession* session = nullptr;
    {
        const std::lock_guard guard(lock_);
        cancelled_ = true;
        task = task_;
        session = session_;
    }
    // Uses the copies taken under the lock. Before the start there is no task, so only the flag is
    // set, and start() then refuses to run.
    if (task && session) session->cancel(*task, /*producingResumeData=*/true);
}

void HTTPFileTransfer::wrote(std::int64_t totalBytes, TransferSession::TaskId task) {
    // The body has grown past the catalogue size. The integrity failure is recorded and the task
    // is cancelled without resume data, so no resume file keeps the oversized body.
    if (totalBytes > asset_.bytes) {
        failure_ = std::make_exception_ptr(DeliveryError::integrity());
        TransferSession* session = nullptr;
        {
            const std::lock_guard guard(lock_);
            session = session_;
        }
        if (session) session->cancel(task, /*producingResumeData=*/false);
        return;
    }
    // A monotonic clock: a wall clock set back would hold every later report.
    const double now = clock_.monotonic();
    // Example with an interval of 0.1: reports at 0.00 s and 0.05 s mean the second is dropped,
    // and one at 0.12 s is sent. A report at the full size always passes.
    if ((lastProgress_ && now - *lastProgress_ < progressInterval) && totalBytes != asset_.bytes) return;
    lastProgress_ = now;
    if (report_) report_(DownloadProgress{.received = totalBytes, .expected = asset_.bytes});
}

void HTTPFileTransfer::finishedDownloading(const std::optional<fs::path>& location, long status) {
    // The status is checked first, so a body received with a wrong status is never staged.
    if (status != 200 && status != 206) {
        failure_ = std::make_exception_ptr(DeliveryError::invalidResponse(status));
        return;
    }
    if (!location) {
        failure_ = std::make_exception_ptr(DeliveryError::invalidResponse(0));
        return;
    }
    try {
        // Any earlier staged file is removed first so that the rename lands on a free name.
        fs::remove(stagingURL_);
        fs::rename(*location, stagingURL_);
        staged_ = stagingURL_;
    } catch (const fs::filesystem_error&) {
        // Stored as it is, so start() rethrows the filesystem_error itself.
        failure_ = std::current_exception();
    }
}

void HTTPFileTransfer::completed(const std::optional<TransferError>& error) {
    bool wasCancelled = false;
    bool continuation = false;
    {
        const std::lock_guard guard(lock_);
        wasCancelled = cancelled_;
        // Clearing the flag here means at most one completion publishes an outcome for a given
        // start().
        continuation = std::exchange(continuation_, false);
        task_.reset();
    }

    // Resume data is kept only when the client returned it with its error. An error without it
    // leaves the old resume file stale, so that file is removed.
    if (error) {
        if (error->resumeData()) {
            try {
                files::writeAtomically(resumeURL_, *error->resumeData());
            } catch (const fs::filesystem_error&) {
                // A later attempt starts afresh.
            }
        } else {
            files::removeIgnoringFailure(resumeURL_);
        }
    } else if (failure_ || staged_) {
        files::removeIgnoringFailure(resumeURL_);
    }

    // The staged file survives only a completion with no client error, no cancellation and no
    // recorded failure.
    if (error || wasCancelled || failure_) files::removeIgnoringFailure(stagingURL_);

    if (!continuation) return;
    Outcome outcome;
    // Precedence is cancellation, then this transfer's own failure (integrity, status, rename),
    // then the client's error, then the staged file. No error and no body means unavailable.
    if (wasCancelled) {
        outcome.error = std::make_exception_ptr(platform::Cancelled());
    } else if (failure_) {
        outcome.error = std::exchange(failure_, nullptr);
    } else if (error) {
        outcome.error = std::make_exception_ptr(*error);
    } else if (staged_) {
        outcome.staged = *staged_;
    } else {
        outcome.error = std::make_exception_ptr(DeliveryError::unavailable());
    }
    {
        const std::lock_guard guard(lock_);
        outcome_ = std::move(outcome);
    }
    // Notified after the lock is dropped; the waiting start() rechecks outcome_ under the lock.
    resumed_.notify_all();
}

}  // namespace vividra
