#pragma once
// The one way the application downloads a media file that the catalogue describes:
// given the asset, its address and a destination, returns once a file that matches the
// asset's SHA-256 digest is at the destination.
//
// A file already in place is reused when the verification ledger vouches for it, or
// after a fresh SHA-256 check. Otherwise one transfer per destination fills the
// destination's ".staged" side file; it is checked, moved over the destination in one
// rename and recorded in the ledger, which is written 3 s after the last change.
// Any number of requests share that transfer; each gets its own progress reports and
// may leave on its own (its stop token): it fails at once with platform::Cancelled while
// the others keep waiting, and only when the last one has left is the transfer
// cancelled, keeping its resume data.
//
// Destinations are identified by their standardized path, for the shared transfer and
// for the ledger alike, so two spellings of one file never run two transfers over the
// same side files.
//
// Concurrency: every operation takes the downloader's mutex and touches its state one at
// a time; a request releases it while it waits for its transfer. The check of a file
// already in place runs under the mutex; the check of a staged file runs on its job's
// thread without it (the job owns its side files until it completes), so that one slow
// check never holds up the other jobs' progress, checks and completions. The transfer
// runs on a worker thread: an idle one left by an ended job, else one made without the
// mutex; its progress reaches the requests through a thread
// of the downloader's, never blocking the HTTP client's thread. Errors other than cancellation reach the requests unchanged.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Time/Clock.hpp"
#include "Platform/Time/Scheduler.hpp"
#include "WallpaperCore/Delivery/DownloadProgress.hpp"
#include "WallpaperCore/Delivery/HTTPFileTransfer.hpp"
#include "WallpaperCore/Catalog/MediaManifest.hpp"
#include "WallpaperCore/Support/Url.hpp"
#include "WallpaperCore/Delivery/VerificationLedger.hpp"

namespace vividra {

class AssetDownloader {
public:
    // Called under the downloader's mutex, from any thread: must not throw and must not
    // call back into the downloader. After its request has returned it is never called again.
    using Progress = std::function<void(const DownloadProgress&)>;

    // Fills the staging file of `destination` from `url` and returns that file; blocks;
    // a stop requested on the token cancels it (HTTPFileTransfer::transfer's contract).
    using Transfer = std::function<std::filesystem::path(const Url& url, const MediaAsset& asset,
                                                         const std::filesystem::path& destination,
                                                         HTTPFileTransfer::Report progress, std::stop_token stop)>;

    // How long after the last change of the ledger it is written.
    static constexpr std::chrono::seconds defaultSaveDelay{3};

    struct Options {
        std::chrono::nanoseconds saveDelay = defaultSaveDelay;
        // Where the delayed write waits; null: a scheduler of the downloader's own.
        platform::Scheduler* scheduler = nullptr;
        // The wall clock of the ledger's recording times; null: the system clock.
        const platform::Clock* clock = nullptr;
        // Empty: HTTPFileTransfer::transfer over TransferSession::shared().
        Transfer transfer = {};
    };

    // Loads the ledger from `ledger` (a missing location, an unreadable file or another
    // schema give an empty ledger); without a location the ledger lives in memory only
    // and is never written. Never fails.
    explicit AssetDownloader(std::optional<std::filesystem::path> ledger);
    AssetDownloader(std::optional<std::filesystem::path> ledger, Options options);
    // Waits for the transfers still ending (their requesters have all left, so they have
    // been cancelled). A pending write of the ledger is dropped: changes of the last
    // seconds reach the disk only through flush(). No request may be running.
    ~AssetDownloader();
    AssetDownloader(const AssetDownloader&) = delete;
    AssetDownloader& operator=(const AssetDownloader&) = delete;

    // Whether the ledger vouches for the file as it is now (one stat(), no hashing).
    bool isVerified(const std::filesystem::path& file, const MediaAsset& asset);
    // Records the file as verified for the asset (nothing when its state cannot be
    // read) and schedules a write of the ledger.
    void recordVerified(const std::filesystem::path& file, const MediaAsset& asset);
    // Removes the file's entry and schedules a write of the ledger.
    void forget(const std::filesystem::path& file);
    // Writes the ledger now, when it has a location; a write error is ignored. A
    // scheduled write stays scheduled.
    void flush();

    // Returns `destination` once a file matching `asset` is there. Blocks. Throws:
    //   DeliveryError::invalidManifest   the asset breaks the catalogue rules (before
    //                                    anything else, even when already stopped)
    //   platform::Cancelled              `stop` was requested (before or while waiting)
    //   DeliveryError::integrity         the downloaded file did not match
    //   std::filesystem::filesystem_error  a file at the destination could not be read,
    //                                    or the folder, the deletion or the move failed
    //   anything the transfer throws (DeliveryError, TransferError, ...)
    // A file at the destination that fails the check is deleted and downloaded anew; one
    // that cannot be read is left alone and its read error ends the request.
    std::filesystem::path fetch(const MediaAsset& asset, const Url& url, const std::filesystem::path& destination,
                                Progress progress = {}, std::stop_token stop = {});

private:
    // One suspended request: resumed exactly once, with no failure (success) or one.
    // It is woken on its own, so that the end of one job wakes only that job's requests.
    struct Waiter {
        Progress progress;  // its own callback, reached only while it waits
        bool resumed = false;
        std::exception_ptr failure;
        std::condition_variable_any wake;  // with the downloader's mutex
    };

    // The download of one destination.
    struct Job {
        std::uint64_t serial = 0;   // tells a job from a later one of the same destination
        std::stop_source cancel;    // stopped when the last requester has left
        std::set<std::shared_ptr<Waiter>> waiters;  // its requests
    };

    // Everything touched under the mutex. The delayed write refers to it weakly.
    struct State {
        std::mutex mutex;
        std::condition_variable_any changed;  // a job ended
        std::map<std::string, Job> jobs;      // standardized destination path -> job
        VerificationLedger ledger;
        std::optional<std::filesystem::path> ledgerURL;
        std::shared_ptr<platform::ScheduledWork> pendingSave;
        std::uint64_t saveGeneration = 0;  // the write scheduled last
        std::uint64_t jobSerial = 0;
    };

    // What one job's task needs.
    struct JobTask {
        std::string key;
        std::uint64_t serial = 0;
        std::filesystem::path target;
        MediaAsset asset;
        Url url;
        std::stop_token cancelled;
    };

    // A thread that runs jobs one after another: once a job has completed it waits, idle,
    // up to `idleLifetime` for the next, so that a page of downloads reuses the threads of
    // the jobs that ended instead of making one per job.
    struct Worker {
        std::thread thread;                // stored under the mutex once its starter has made it
        std::optional<JobTask> next;       // handed over under the mutex while it is idle
        std::condition_variable_any wake;  // with the downloader's mutex: `next` or the end
        bool finished = false;             // set under the mutex as its last step
    };

    // A job entered in `jobs` whose worker (entered in `workers_`) its first request makes
    // without holding the mutex.
    struct PendingStart {
        JobTask task;
        Worker* worker = nullptr;
    };

    // The rest of the operations expect the mutex to be held.
    bool reuseExisting(const std::filesystem::path& target, const MediaAsset& asset, const Progress& progress,
                       const std::stop_token& stop);
    void record(const std::filesystem::path& file, const MediaAsset& asset);
    void scheduleSave();
    JobTask addJob(const std::string& key, const std::filesystem::path& target, const MediaAsset& asset,
                   const Url& url);
    // Only to the job numbered `serial`: a late value of an ended transfer is dropped.
    void report(const std::string& key, std::uint64_t serial, const DownloadProgress& progress);
    void cancel(const std::string& key, const std::shared_ptr<Waiter>& waiter);
    void complete(const std::string& key, const std::exception_ptr& failure);
    // Moves the workers whose task has ended out of `workers_`; the caller joins them.
    std::list<Worker> takeFinishedWorkers();
    static void saveLedger(const State& state);

    // A worker's thread: `first`, then the jobs handed to it, until it has been idle for
    // `idleLifetime` or the downloader ends.
    void serve(JobTask first, Worker* self);
    // One job's task: takes `lock` (given unlocked) itself and returns holding it, the
    // job completed.
    void runJob(const JobTask& task, std::unique_lock<std::mutex>& lock);

    static constexpr std::chrono::seconds idleLifetime{30};

    std::chrono::nanoseconds saveDelay_;
    const platform::Clock& clock_;
    Transfer transfer_;
    std::unique_ptr<platform::ThreadScheduler> ownScheduler_;
    platform::Scheduler& scheduler_;
    std::shared_ptr<State> state_;
    std::list<Worker> workers_;  // guarded by the mutex
    std::vector<Worker*> idle_;  // the workers waiting for a job; guarded by the mutex
    bool closing_ = false;       // the downloader ends; guarded by the mutex
    // Hands progress from the HTTP client's thread to the observers; declared last so
    // that it stops before the state it reaches goes.
    platform::ThreadScheduler reports_;
};

}  // namespace vividra
