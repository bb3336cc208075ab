#include "WallpaperCore/Delivery/AssetDownloader.hpp"

#include <atomic>
#include <future>
#include <system_error>
#include <utility>

#include "Platform/Concurrency/Cancellation.hpp"
#include "Platform/FileSystem/StandardPath.hpp"
#include "WallpaperCore/Delivery/DeliveryError.hpp"
#include "WallpaperCore/Delivery/MediaIntegrity.hpp"

namespace vividra {

namespace fs = std::filesystem;

namespace {

AssetDownloader::Transfer httpTransfer() {
    return [](const Url& url, const MediaAsset& asset, const fs::path& destination, HTTPFileTransfer::Report progress,
              std::stop_token stop) {
        return HTTPFileTransfer::transfer(url, asset, destination, std::move(progress), std::move(stop));
    };
}

}  // namespace

AssetDownloader::AssetDownloader(std::optional<fs::path> ledger) : AssetDownloader(std::move(ledger), Options{}) {}

AssetDownloader::AssetDownloader(std::optional<fs::path> ledger, Options options)
    : saveDelay_(options.saveDelay),
      clock_(options.clock ? *options.clock : platform::SystemClock::shared()),
      transfer_(options.transfer ? std::move(options.transfer) : httpTransfer()),
      ownScheduler_(options.scheduler ? nullptr : std::make_unique<platform::ThreadScheduler>()),
      scheduler_(options.scheduler ? *options.scheduler : *ownScheduler_),
      state_(std::make_shared<State>()) {
    if (ledger) state_->ledger = VerificationLedger::load(*ledger);
    state_->ledgerURL = std::move(ledger);
}

AssetDownloader::~AssetDownloader() {
    std::list<Worker> workers;
    {
        const std::scoped_lock lock(state_->mutex);
        if (state_->pendingSave) state_->pendingSave->cancel();
        closing_ = true;
        for (Worker* worker : idle_) worker->wake.notify_all();
        workers.swap(workers_);
    }
    for (Worker& worker : workers) worker.thread.join();
}

bool AssetDownloader::isVerified(const fs::path& file, const MediaAsset& asset) {
    const std::scoped_lock lock(state_->mutex);
    return state_->ledger.isVerified(file, asset, VerificationLedger::state(file));
}

void AssetDownloader::recordVerified(const fs::path& file, const MediaAsset& asset) {
    const std::scoped_lock lock(state_->mutex);
    record(file, asset);
}

void AssetDownloader::forget(const fs::path& file) {
    const std::scoped_lock lock(state_->mutex);
    state_->ledger.forget(file);
    scheduleSave();
}

void AssetDownloader::flush() {
    const std::scoped_lock lock(state_->mutex);
    saveLedger(*state_);
}

fs::path AssetDownloader::fetch(const MediaAsset& asset, const Url& url, const fs::path& destination,
                                Progress progress, std::stop_token stop) {
    // Jobs and side files follow the standardized path, whatever spelling the caller used.
    const fs::path target = platform::standardizedPath(destination);
    const std::string key = target.string();

    std::unique_lock lock(state_->mutex);
    while (true) {
        asset.validate();
        platform::checkCancellation(stop);
        if (reuseExisting(target, asset, progress, stop)) return destination;

        // A job that all its requesters have left is being cancelled: wait for its end
        // (even when this request is stopped meanwhile), then start over, so that what
        // it finished or kept for a resume is used.
        const auto abandoned = state_->jobs.find(key);
        if (abandoned == state_->jobs.end() || !abandoned->second.waiters.empty()) break;
        const std::uint64_t serial = abandoned->second.serial;
        state_->changed.wait(lock, [&] {
            const auto job = state_->jobs.find(key);
            return job == state_->jobs.end() || job->second.serial != serial;
        });
    }

    const auto waiter = std::make_shared<Waiter>();
    waiter->progress = std::move(progress);
    // A joining request's asset and URL play no part. A new job goes to an idle worker
    // when there is one.
    std::optional<PendingStart> starting;
    if (!state_->jobs.contains(key)) {
        JobTask task = addJob(key, target, asset, url);
        if (!idle_.empty()) {
            Worker* const worker = idle_.back();
            idle_.pop_back();
            worker->next = std::move(task);
            worker->wake.notify_all();
        } else {
            starting = PendingStart{.task = std::move(task), .worker = &workers_.emplace_back()};
        }
    }
    state_->jobs.at(key).waiters.insert(waiter);

    // A new worker's thread is started, and the threads of workers that ended are joined,
    // without the mutex: creating a thread maps its stack, which waits for the process's
    // other memory work, and a page of posters starting 48 jobs would hold every other
    // request, progress report and completion behind it.
    std::list<Worker> ended = takeFinishedWorkers();
    if (starting || !ended.empty()) {
        lock.unlock();
        for (Worker& worker : ended) worker.thread.join();  // each has released the mutex and is returning
        std::thread thread;
        std::exception_ptr failure;
        if (starting) {
            try {
                thread = std::thread([this, task = starting->task, self = starting->worker]() mutable {
                    serve(std::move(task), self);
                });
            } catch (...) {
                failure = std::current_exception();
            }
        }
        lock.lock();
        if (starting) {
            if (failure) {
                // No thread, no job: its requests (any that joined meanwhile too) fail
                // with the reason.
                workers_.remove_if([&](const Worker& worker) { return &worker == starting->worker; });
                complete(key, failure);
            } else {
                starting->worker->thread = std::move(thread);
            }
        }
    }

    if (!waiter->wake.wait(lock, stop, [&] { return waiter->resumed; })) cancel(key, waiter);
    if (waiter->failure) std::rethrow_exception(waiter->failure);
    return destination;
}

bool AssetDownloader::reuseExisting(const fs::path& target, const MediaAsset& asset, const Progress& progress,
                                    const std::stop_token& stop) {
    std::error_code error;
    if (fs::is_symlink(fs::symlink_status(target, error))) {
        // Downloads are never reached through a link: it goes, and the download starts clean.
        fs::remove(target);
        state_->ledger.forget(target);
        return false;
    }
    if (!fs::exists(target, error)) return false;
    if (!state_->ledger.isVerified(target, asset, VerificationLedger::state(target))) {
        try {
            MediaIntegrity::verify(target, asset, stop);
        } catch (const DeliveryError&) {
            // Only content that is known to be wrong is deleted; a file that could not be
            // read stays, and the read error ends the request.
            fs::remove(target);
            state_->ledger.forget(target);
            return false;
        }
        record(target, asset);
    }
    if (progress) progress(DownloadProgress{.received = asset.bytes, .expected = asset.bytes});
    return true;
}

void AssetDownloader::record(const fs::path& file, const MediaAsset& asset) {
    state_->ledger.record(file, asset, VerificationLedger::state(file), clock_.now());
    scheduleSave();
}

void AssetDownloader::scheduleSave() {
    if (!state_->ledgerURL) return;
    if (state_->pendingSave) state_->pendingSave->cancel();
    const std::uint64_t generation = ++state_->saveGeneration;
    state_->pendingSave = scheduler_.schedule(saveDelay_, [weak = std::weak_ptr<State>(state_), generation] {
        const std::shared_ptr<State> state = weak.lock();
        if (!state) return;  // the downloader has ended
        const std::scoped_lock lock(state->mutex);
        // A write that had started waiting when a later change rescheduled it leaves
        // the writing to that later one.
        if (state->saveGeneration == generation) saveLedger(*state);
    });
}

void AssetDownloader::saveLedger(const State& state) {
    if (!state.ledgerURL) return;
    try {
        state.ledger.save(*state.ledgerURL);
    } catch (const std::exception&) {
        // The next change schedules another attempt.
    }
}

AssetDownloader::JobTask AssetDownloader::addJob(const std::string& key, const fs::path& target,
                                                 const MediaAsset& asset, const Url& url) {
    Job& job = state_->jobs[key];
    job.serial = ++state_->jobSerial;
    return JobTask{
        .key = key, .serial = job.serial, .target = target, .asset = asset, .url = url, .cancelled = job.cancel.get_token()};
}

void AssetDownloader::serve(JobTask first, Worker* self) {
    std::unique_lock lock(state_->mutex, std::defer_lock);
    JobTask task = std::move(first);
    while (true) {
        runJob(task, lock);
        if (closing_) break;
        idle_.push_back(self);
        self->wake.wait_for(lock, idleLifetime, [&] { return self->next.has_value() || closing_; });
        // A job handed over runs even while the downloader ends: its requests have left,
        // so it ends cancelled.
        if (!self->next) {
            std::erase(idle_, self);
            break;
        }
        task = std::move(*self->next);
        self->next.reset();
        lock.unlock();
    }
    self->finished = true;
}

void AssetDownloader::runJob(const JobTask& task, std::unique_lock<std::mutex>& lock) {
    const std::string& key = task.key;
    const std::uint64_t serial = task.serial;
    const fs::path& target = task.target;
    const MediaAsset& asset = task.asset;
    const std::stop_token& cancelled = task.cancelled;
    // Each value enters the downloader through a task of its own, so the HTTP client's
    // thread never waits for the mutex.
    // Counts the values sent and not yet handed on.
    const auto undelivered = std::make_shared<std::atomic<int>>(0);
    HTTPFileTransfer::Report reporter = [this, key, serial, undelivered](const DownloadProgress& progress) {
        ++*undelivered;
        reports_.schedule(std::chrono::nanoseconds{0}, [this, key, serial, progress, undelivered] {
            const std::scoped_lock lock(state_->mutex);
            report(key, serial, progress);
            --*undelivered;
        });
    };

    std::exception_ptr failure;
    fs::path staged;
    try {
        fs::create_directories(target.parent_path());
        staged = transfer_(task.url, asset, target, std::move(reporter), cancelled);
    } catch (...) {
        failure = std::current_exception();
    }

    // Reports travel through their own queue: let the ones already sent reach the
    // requesters before the job completes, or the last of them would find no job. The
    // transfer has returned, so no value is sent any more; when all have been handed on
    // already (the usual case), the job goes on without a round through that queue.
    if (undelivered->load() != 0) {
        std::promise<void> delivered;
        reports_.schedule(std::chrono::nanoseconds{0}, [&delivered] { delivered.set_value(); });
        delivered.get_future().wait();
    }
    // The staged file is this job's own until it completes: no other job of the
    // destination starts before then, so it is checked without holding the mutex.
    if (!failure) {
        try {
            platform::checkCancellation(cancelled);
            MediaIntegrity::verify(staged, asset, cancelled);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    lock.lock();
    if (!staged.empty()) {
        try {
            if (!failure) {
                platform::checkCancellation(cancelled);
                // One rename replaces an existing destination: it is never gone unless the
                // checked file has taken its place.
                fs::rename(staged, target);
            }
        } catch (...) {
            failure = std::current_exception();
        }
        std::error_code ignored;
        fs::remove(staged, ignored);
        if (!failure) record(target, asset);
    }
    complete(key, failure);
}

void AssetDownloader::report(const std::string& key, std::uint64_t serial, const DownloadProgress& progress) {
    const auto job = state_->jobs.find(key);
    if (job == state_->jobs.end() || job->second.serial != serial) return;
    for (const auto& waiter : job->second.waiters) {
        if (waiter->progress) waiter->progress(progress);
    }
}

void AssetDownloader::cancel(const std::string& key, const std::shared_ptr<Waiter>& waiter) {
    const auto found = state_->jobs.find(key);
    if (found == state_->jobs.end()) return;
    Job& job = found->second;
    if (job.waiters.erase(waiter) != 0) {
        waiter->resumed = true;
        waiter->failure = std::make_exception_ptr(platform::Cancelled());
        waiter->wake.notify_all();
    }
    // The transfer stops and keeps what it received for a later resume.
    if (job.waiters.empty()) job.cancel.request_stop();
    state_->changed.notify_all();
}

void AssetDownloader::complete(const std::string& key, const std::exception_ptr& failure) {
    auto finished = state_->jobs.extract(key);
    if (!finished) return;
    for (const auto& waiter : finished.mapped().waiters) {
        waiter->resumed = true;
        waiter->failure = failure;
        waiter->wake.notify_all();
    }
    state_->changed.notify_all();
}

std::list<AssetDownloader::Worker> AssetDownloader::takeFinishedWorkers() {
    std::list<Worker> finished;
    for (auto worker = workers_.begin(); worker != workers_.end();) {
        const auto next = std::next(worker);
        // A job may end before its starter has stored the thread: that one is joined later.
        if (worker->finished && worker->thread.joinable()) finished.splice(finished.end(), workers_, worker);
        worker = next;
    }
    return finished;
}

}  // namespace vividra
