// The downloader's rules against a delivery service in memory; the real transfer and
// loopback server are in AssetDownloaderIntegrationTests.

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Platform/Concurrency/Cancellation.hpp"
#include "Platform/Time/Clock.hpp"
#include "Platform/Time/Scheduler.hpp"
#include "Support/CatalogSamples.hpp"
#include "Support/ProgressLog.hpp"
#include "Support/TempDir.hpp"
#include "WallpaperCore/Delivery/AssetDownloader.hpp"
#include "WallpaperCore/Delivery/DeliveryError.hpp"
#include "WallpaperCore/Support/Files.hpp"
#include "WallpaperCore/Support/Json.hpp"

using namespace vividra;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Builds the address the fake service keys bodies by, from a fixed base and the asset's own path.
Url urlOf(const MediaAsset& asset) { return *Url::parse("https://media.example.com/" + asset.path); }

// Waits until `condition` holds; false after 10 s.
bool eventually(const std::function<bool()>& condition) {
    // The deadline is taken once, so the 10 s limit covers the whole wait however long each check
    // of the condition takes.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// A delivery service in memory. A transfer writes the body of its URL into the
// destination's ".staged" file. While held, transfers wait at their start until released
// or stopped; a stopped transfer throws platform::Cancelled, once cancellations may end.
class FakeService {
public:
    // Looked up with at(), so a transfer for a URL without a body throws std::out_of_range.
    std::map<std::string, std::string> bodies;  // URL text -> body
    // Runs on the transfer's thread after the staged file is written and before it is returned.
    // Tests use it to inspect or change the destination mid-transfer.
    std::function<void(const fs::path& destination)> beforeReturn;
    // Where the body is staged. A test can point this at another file system to make the later
    // move fail.
    std::function<fs::path(const fs::path& destination)> stagingFile = [](const fs::path& destination) {
        return fs::path(destination.string() + ".staged");
    };
    // When set, every released transfer rethrows it before writing anything, so every waiting
    // request sees the same exception.
    std::exception_ptr failure;

    // Each call counts as one request, records its destination and publishes its report, so send()
    // can reach the running transfer.
    AssetDownloader::Transfer transfer() {
        return [this](const Url& url, const MediaAsset&, const fs::path& destination,
                      HTTPFileTransfer::Report report, std::stop_token stop) -> fs::path {
            std::unique_lock lock(mutex_);
            ++requests_;
            destinations_.push_back(destination);
            report_ = std::move(report);
            ++running_;
            changed_.notify_all();
            // A held transfer lets itself go after 10 s, so that a failing test ends.
            const bool released = changed_.wait_for(lock, stop, 10s, [&] { return !held_; }) || !stop.stop_requested();
            // Cleared before anything else, so progress sent after a transfer has left its wait
            // reaches no one.
            report_ = nullptr;
            --running_;
            if (!released) {
                ++cancelled_;
                changed_.notify_all();
                // A cancelled transfer waits for endCancellations(), or up to 10 s, before
                // throwing. This lets a test keep an abandoned job alive while new requests
                // arrive.
                changed_.wait_for(lock, 10s, [&] { return cancellationsEnd_; });
                throw platform::Cancelled();
            }
            // Checked only after release, so a held, failing transfer still counts as started and
            // can be joined.
            if (failure) std::rethrow_exception(failure);
            const fs::path staged = stagingFile(destination);
            files::writeAtomically(staged, bodies.at(url.string()));
            if (beforeReturn) beforeReturn(destination);
            return staged;
        };
    }

    // Each setter changes its flag under the mutex and then wakes every waiter, so all predicates
    // are checked again.
    void hold() { set([&] { held_ = true; }); }
    void release() { set([&] { held_ = false; }); }
    void holdCancellations() { set([&] { cancellationsEnd_ = false; }); }
    void endCancellations() { set([&] { cancellationsEnd_ = true; }); }

    // Waits until `count` transfers have started in all.
    void waitForRequests(int count) {
        std::unique_lock lock(mutex_);
        // Counts transfers that have started, not finished, so this works while they are held.
        ASSERT_TRUE(changed_.wait_for(lock, 10s, [&] { return requests_ >= count; }));
    }
    void waitForCancellations(int count) {
        std::unique_lock lock(mutex_);
        ASSERT_TRUE(changed_.wait_for(lock, 10s, [&] { return cancelled_ >= count; }));
    }
    // Reports progress from the running transfer, as the HTTP client's thread would.
    void send(DownloadProgress progress) {
        const std::scoped_lock lock(mutex_);
        // Calling report_ under the mutex keeps the transfer from clearing it mid-call; with no
        // transfer waiting, nothing is sent.
        if (report_) report_(progress);
    }

    int requests() const { return read(requests_); }
    int cancelled() const { return read(cancelled_); }
    std::vector<fs::path> destinations() const {
        const std::scoped_lock lock(mutex_);
        return destinations_;
    }

private:
    // The notification comes after the lock is released, so woken waiters can take the mutex at
    // once.
    void set(const std::function<void()>& change) {
        {
            const std::scoped_lock lock(mutex_);
            change();
        }
        changed_.notify_all();
    }
    int read(const int& value) const {
        const std::scoped_lock lock(mutex_);
        return value;
    }

    // Mutable so that the const readers can lock it.
    mutable std::mutex mutex_;
    // The _any variant is needed for wait_for with a std::stop_token.
    std::condition_variable_any changed_;
    bool held_ = false;
    // True by default, so a cancelled transfer throws at once unless a test holds it.
    bool cancellationsEnd_ = true;
    int requests_ = 0;
    int cancelled_ = 0;
    int running_ = 0;
    std::vector<fs::path> destinations_;
    HTTPFileTransfer::Report report_;
};

class AssetDownloaderTest : public ::testing::Test {
protected:
    // The body served for the default URL; asset is derived from it, so a transferred copy passes
    // the hash check.
    const std::string content = "a moving wallpaper, frame after frame";
    const MediaAsset asset = test::assetFor(content);
    const Url url = urlOf(asset);

    test::TempDir dir;
    const fs::path ledgerFile = dir / "verified-assets.json";
    const fs::path destination = dir / "Downloads" / "42.mp4";
    FakeService service;
    platform::ManualScheduler scheduler;
    // Ledger entries take their recorded time from this clock, so the expected times are this
    // start value plus any advance.
    platform::ManualClock clock{1'700'000'000.0};

    // Registers the default body before each test, after the members above are built.
    void SetUp() override { service.bodies[url.string()] = content; }

    // Delayed ledger writes run on the manual scheduler and entries are stamped by the manual
    // clock, so time passes only when the test advances it. A nullopt ledger means no file
    // location.
    std::unique_ptr<AssetDownloader> makeDownloader(std::optional<fs::path> ledger) {
        return std::make_unique<AssetDownloader>(
            std::move(ledger),
            AssetDownloader::Options{.scheduler = &scheduler, .clock = &clock, .transfer = service.transfer()});
    }
    std::unique_ptr<AssetDownloader> makeDownloader() { return makeDownloader(ledgerFile); }

    // A fetch on a thread of its own.
    std::future<fs::path> fetchAsync(AssetDownloader& downloader, fs::path target, test::ProgressLog* log = nullptr,
                                     std::stop_token stop = {}) {
        // downloader and this are captured by reference and must outlive the future; target, log
        // and stop are copied in.
        return std::async(std::launch::async, [&downloader, this, target, log, stop] {
            return downloader.fetch(asset, url, target, log ? log->callback() : AssetDownloader::Progress{}, stop);
        });
    }

    // Sends progress until the log has received some: the request behind it has joined.
    void waitUntilJoined(test::ProgressLog& log) {
        ASSERT_TRUE(eventually([&] {
            // Each send reports 1 byte of the full size. The log's first value therefore marks the
            // join, not completion, and sends are repeated because one before the join reaches no
            // log.
            service.send({1, asset.bytes});
            return !log.values().empty();
        }));
    }

    VerificationLedger savedLedger() {
        return VerificationLedger::load(ledgerFile);
    }
};

template <typename Error>
void expectFailure(std::future<fs::path>& request) {
    // The bounded wait makes a hung request fail the test instead of blocking in get().
    ASSERT_EQ(request.wait_for(10s), std::future_status::ready);
    EXPECT_THROW(request.get(), Error);
}

TEST_F(AssetDownloaderTest, DownloadsChecksMovesAndRecordsThenTrustsTheLedger) {
    {
        auto downloader = makeDownloader();
        EXPECT_EQ(downloader->fetch(asset, url, destination), destination);
        EXPECT_EQ(files::read(destination), content);
        // The staged file was moved into place, not copied.
        EXPECT_FALSE(fs::exists(destination.string() + ".staged"));
        EXPECT_TRUE(downloader->isVerified(destination, asset));
        EXPECT_FALSE(fs::exists(ledgerFile)) << "written only after the delay";
        // The fetch scheduled exactly one write. Advancing 3 s runs it, and the scope's end
        // destroys the downloader before the ledger is read.
        EXPECT_EQ(scheduler.pending(), 1u);
        scheduler.advance(3s);
    }
    const VerificationLedger ledger = savedLedger();
    ASSERT_EQ(ledger.count(), 1u);
    const auto& entry = ledger.entries.at(destination.string());
    EXPECT_EQ(entry.sha256, asset.sha256);
    EXPECT_EQ(entry.bytes, asset.bytes);
    // The clock was never advanced, so recorded equals its start value.
    EXPECT_EQ(entry.recorded, 1'700'000'000.0);
    EXPECT_EQ(service.requests(), 1);

    // A new downloader over the same ledger: no request, no hashing, one progress call
    // with the full size, no write scheduled.
    auto downloader = makeDownloader();
    test::ProgressLog log;
    EXPECT_EQ(downloader->fetch(asset, url, destination, log.callback()), destination);
    EXPECT_EQ(service.requests(), 1);
    EXPECT_EQ(log.values(), (std::vector<DownloadProgress>{{asset.bytes, asset.bytes}}));
    // A ledger hit changes nothing, so no write is scheduled.
    EXPECT_EQ(scheduler.pending(), 0u);
}

TEST_F(AssetDownloaderTest, TouchedFileIsHashedAgainAndRecordedWithItsNewTime) {
    auto downloader = makeDownloader();
    downloader->fetch(asset, url, destination);
    // Setting the modification time back an hour makes the entry stale without changing the
    // content.
    fs::last_write_time(destination, fs::last_write_time(destination) - 1h);
    EXPECT_FALSE(downloader->isVerified(destination, asset));

    // Advancing 60 s shows that the new entry is stamped with the current clock: start + 60.
    clock.advance(60);
    test::ProgressLog log;
    EXPECT_EQ(downloader->fetch(asset, url, destination, log.callback()), destination);
    EXPECT_EQ(service.requests(), 1) << "re-hashed, not downloaded";
    EXPECT_EQ(log.values(), (std::vector<DownloadProgress>{{asset.bytes, asset.bytes}}));
    EXPECT_TRUE(downloader->isVerified(destination, asset));
    scheduler.advance(3s);
    EXPECT_EQ(savedLedger().entries.at(destination.string()).recorded, 1'700'000'060.0);
}

TEST_F(AssetDownloaderTest, WrongFileIsDeletedForgottenAndDownloadedAnew) {
    auto downloader = makeDownloader();
    dir.write("Downloads/42.mp4", "wrong bytes");
    // The entry matches the wrong file for the asset it was recorded with. The fetch for the real
    // asset must still delete the file, drop the entry and download.
    downloader->recordVerified(destination, test::assetFor("wrong bytes"));
    ASSERT_TRUE(downloader->isVerified(destination, test::assetFor("wrong bytes")));

    // Runs inside the transfer, so these checks see the state after cleanup and before the move.
    service.beforeReturn = [&](const fs::path&) {
        EXPECT_FALSE(fs::exists(destination)) << "deleted before the transfer";
        EXPECT_FALSE(downloader->isVerified(destination, test::assetFor("wrong bytes"))) << "its entry removed";
    };
    EXPECT_EQ(downloader->fetch(asset, url, destination), destination);
    EXPECT_EQ(service.requests(), 1);
    EXPECT_EQ(files::read(destination), content);
    EXPECT_TRUE(downloader->isVerified(destination, asset));
}

TEST_F(AssetDownloaderTest, DestinationThatCannotBeReadIsKeptAndItsErrorEndsTheRequest) {
    auto downloader = makeDownloader();
    fs::create_directories(destination);  // reading a folder fails with EISDIR; removing it would not
    // The filesystem error reaches the caller unchanged, and no transfer starts.
    EXPECT_THROW(downloader->fetch(asset, url, destination), fs::filesystem_error);
    EXPECT_TRUE(fs::is_directory(destination));
    EXPECT_EQ(service.requests(), 0);
}

TEST_F(AssetDownloaderTest, InvalidAssetOrStoppedRequestTouchesNothing) {
    auto downloader = makeDownloader();
    dir.write("Downloads/42.mp4", "wrong bytes");
    std::stop_source stopped;
    stopped.request_stop();

    MediaAsset invalid = asset;
    // The asset is invalid and the token is already stopped, yet the error is invalidManifest, so
    // validation comes before the stop check.
    invalid.sha256[0] = 'A';
    try {
        downloader->fetch(invalid, url, destination, {}, stopped.get_token());
        FAIL() << "an invalid asset was fetched";
    } catch (const DeliveryError& error) {
        EXPECT_EQ(error.kind(), DeliveryError::Case::invalidManifest);
    }
    // With a valid asset, the stopped token alone ends the request before the wrong file is
    // deleted or a transfer starts.
    EXPECT_THROW(downloader->fetch(asset, url, destination, {}, stopped.get_token()), platform::Cancelled);
    EXPECT_EQ(files::read(destination), "wrong bytes");
    EXPECT_EQ(service.requests(), 0);
}

TEST_F(AssetDownloaderTest, RequestsForOneFileShareOneTransferWhateverTheirSpelling) {
    auto downloader = makeDownloader();
    service.hold();
    test::ProgressLog first;
    test::ProgressLog second;
    auto a = fetchAsync(*downloader, destination, &first);
    // Waits for the transfer to start, then for first to receive its progress.
    service.waitForRequests(1);
    waitUntilJoined(first);
    // The same file spelled with "." and ".." joins the running transfer.
    const fs::path respelled = dir / "Downloads" / "." / ".." / "Downloads" / "42.mp4";
    // The path is not lexically equal to destination, yet it joins the same job.
    auto b = fetchAsync(*downloader, respelled, &second);
    waitUntilJoined(second);

    // Full-size progress reaches both logs before release, so both requests get reports from the
    // one transfer.
    service.send({asset.bytes, asset.bytes});
    ASSERT_TRUE(eventually([&] { return !first.values().empty() && first.values().back().received == asset.bytes; }));
    ASSERT_TRUE(eventually([&] { return second.values().back().received == asset.bytes; }));
    service.release();
    EXPECT_EQ(a.get(), destination);
    EXPECT_EQ(b.get(), respelled) << "each request gets back the path it gave";
    EXPECT_EQ(service.requests(), 1);
    // The fake saw only the normalised path, so side files are placed beside that spelling.
    EXPECT_EQ(service.destinations(), std::vector<fs::path>{destination}) << "side files beside the standard path";
    EXPECT_EQ(files::read(destination), content);
}

// Many jobs started at once, each by a request that makes its thread without the mutex,
// while others end and are joined: every request gets its file, each file is transferred
// once, and the downloader's end joins what is left (a lost thread would end the process).
TEST_F(AssetDownloaderTest, ManyRequestsAtOnceForInstantTransfersAllEndWithTheirFile) {
    constexpr int fileCount = 8;
    constexpr int requestCount = 40;
    std::vector<std::pair<MediaAsset, Url>> files;
    for (int i = 0; i < fileCount; ++i) {
        const std::string body = content + " " + std::to_string(i);
        const MediaAsset each = test::assetFor(body);
        service.bodies[urlOf(each).string()] = body;
        files.emplace_back(each, urlOf(each));
    }
    // 40 requests over 8 files: five requests per file, all started without waiting.
    const auto fileOf = [&](int i) { return dir / "Downloads" / (std::to_string(i % fileCount) + ".mp4"); };
    {
        auto downloader = makeDownloader();
        std::vector<std::future<fs::path>> requests;
        for (int i = 0; i < requestCount; ++i) {
            const auto& file = files[static_cast<std::size_t>(i % fileCount)];
            // downloader (the unique_ptr) and file are captured by reference; both outlive every
            // future, since all are collected inside the scope.
            requests.push_back(std::async(std::launch::async, [&downloader, &file, target = fileOf(i)] {
                return downloader->fetch(file.first, file.second, target);
            }));
        }
        for (int i = 0; i < requestCount; ++i) EXPECT_EQ(requests[static_cast<std::size_t>(i)].get(), fileOf(i));
        for (int i = 0; i < fileCount; ++i)
            EXPECT_TRUE(downloader->isVerified(fileOf(i), files[static_cast<std::size_t>(i)].first)) << fileOf(i);
    }
    // Counted after the downloader has been destroyed, which joins whatever threads remained.
    EXPECT_EQ(service.requests(), fileCount) << "one transfer per file";
}

// A job that starts once an earlier one has completed runs on the worker that job left
// idle (no thread made per job); jobs that run at the same time each have their own.
TEST_F(AssetDownloaderTest, JobsReuseAnIdleWorkerAndNeverShareABusyOne) {
    // How many jobs the transfer's thread has run, this one included (a thread's own
    // count, where a thread identifier may be reused by a later thread).
    std::mutex lock;
    std::map<fs::path, int> jobsOnItsThread;
    service.beforeReturn = [&](const fs::path& target) {
        // thread_local gives each worker thread its own counter, so the stored value is how many
        // jobs that thread has run.
        thread_local int jobs = 0;
        const std::scoped_lock guard(lock);
        jobsOnItsThread[target] = ++jobs;
    };
    const auto fileNamed = [&](const std::string& name) { return dir / "Downloads" / name; };
    auto downloader = makeDownloader();
    // The fetches are sequential, so the second job starts after the first has ended and finds its
    // worker idle, giving count 2.
    EXPECT_EQ(downloader->fetch(asset, url, fileNamed("1.mp4")), fileNamed("1.mp4"));
    EXPECT_EQ(downloader->fetch(asset, url, fileNamed("2.mp4")), fileNamed("2.mp4"));

    service.hold();
    auto first = fetchAsync(*downloader, fileNamed("3.mp4"));
    // Waiting for the third transfer to start before issuing the fourth puts both in the held
    // transfer together, so they need two workers.
    service.waitForRequests(3);
    auto second = fetchAsync(*downloader, fileNamed("4.mp4"));
    service.waitForRequests(4);
    service.release();
    EXPECT_EQ(first.get(), fileNamed("3.mp4"));
    EXPECT_EQ(second.get(), fileNamed("4.mp4"));

    const std::scoped_lock guard(lock);
    EXPECT_EQ(jobsOnItsThread.at(fileNamed("1.mp4")), 1);
    EXPECT_EQ(jobsOnItsThread.at(fileNamed("2.mp4")), 2) << "the first job's worker";
    // One gets 3 and the other 1, summing to 4; which request got which worker is not fixed.
    EXPECT_EQ(jobsOnItsThread.at(fileNamed("3.mp4")) + jobsOnItsThread.at(fileNamed("4.mp4")), 4)
        << "one on that worker (its third job), the other on a new one";
}

TEST_F(AssetDownloaderTest, LeavingRequestFailsAtOnceWhileTheOtherGetsTheFile) {
    auto downloader = makeDownloader();
    service.hold();
    test::ProgressLog staying;
    test::ProgressLog leaving;
    std::stop_source stop;
    auto a = fetchAsync(*downloader, destination, &staying);
    service.waitForRequests(1);
    // b joins a's held transfer rather than starting a second one.
    auto b = fetchAsync(*downloader, destination, &leaving, stop.get_token());
    waitUntilJoined(leaving);

    stop.request_stop();
    expectFailure<platform::Cancelled>(b);
    // The fake has seen no cancellation, so leaving while another request remains does not stop
    // the shared transfer.
    EXPECT_EQ(service.cancelled(), 0) << "the transfer goes on for the other request";
    const auto reportsBefore = leaving.values().size();
    service.send({asset.bytes, asset.bytes});
    ASSERT_TRUE(eventually([&] { return staying.values().back().received == asset.bytes; }));
    // The leaving request's log stops growing at the moment it leaves.
    EXPECT_EQ(leaving.values().size(), reportsBefore) << "no progress after leaving";

    service.release();
    EXPECT_EQ(a.get(), destination);
    EXPECT_EQ(service.requests(), 1);
}

TEST_F(AssetDownloaderTest, LastLeavingRequestCancelsTheTransferAndALaterOneWaitsThenStartsOver) {
    auto downloader = makeDownloader();
    service.hold();
    // Keeps the cancelled transfer inside the fake after the stop, so the downloader's job has not
    // yet ended.
    service.holdCancellations();
    std::stop_source first;
    auto a = fetchAsync(*downloader, destination, nullptr, first.get_token());
    service.waitForRequests(1);
    first.request_stop();
    // The leaving caller fails at once even though its job is still ending.
    expectFailure<platform::Cancelled>(a);
    service.waitForCancellations(1);

    // The abandoned job is still ending: a new request waits for it, even once stopped
    // itself, and then fails with the cancellation. A wrong file at the destination
    // marks the moment: the request deletes it on its way to that wait.
    dir.write("Downloads/42.mp4", "wrong bytes");
    std::stop_source second;
    auto b = fetchAsync(*downloader, destination, nullptr, second.get_token());
    // The wrong file disappearing shows that b has reached the wait for the ending job.
    ASSERT_TRUE(eventually([&] { return !fs::exists(destination); }));
    second.request_stop();
    auto c = fetchAsync(*downloader, destination);
    // A zero-length wait shows that neither b (now stopped) nor c has returned yet.
    EXPECT_EQ(b.wait_for(0ms), std::future_status::timeout);
    EXPECT_EQ(c.wait_for(0ms), std::future_status::timeout);
    EXPECT_EQ(service.requests(), 1) << "nothing starts while the abandoned job ends";

    service.release();
    // Once the abandoned job ends, b fails with Cancelled and c starts a second transfer of its
    // own.
    service.endCancellations();
    expectFailure<platform::Cancelled>(b);
    EXPECT_EQ(c.get(), destination) << "started over with a transfer of its own";
    EXPECT_EQ(service.requests(), 2);
}

TEST_F(AssetDownloaderTest, FailuresReachEveryWaitingRequestUnchanged) {
    auto downloader = makeDownloader();
    service.hold();
    // Set before the transfer is released, so the held transfer rethrows it to every request
    // attached to it.
    service.failure = std::make_exception_ptr(DeliveryError::invalidResponse(404));
    auto a = fetchAsync(*downloader, destination);
    service.waitForRequests(1);
    test::ProgressLog joined;
    auto b = fetchAsync(*downloader, destination, &joined);
    waitUntilJoined(joined);
    service.release();
    for (auto* request : {&a, &b}) {
        try {
            request->get();
            FAIL() << "a failed transfer succeeded";
        } catch (const DeliveryError& error) {
            // The joined request gets an equal error, not a wrapped or generic one.
            EXPECT_EQ(error, DeliveryError::invalidResponse(404));
        }
    }

    // A folder that cannot be made: that error, no transfer.
    dir.write("Blocked", "a file where the folder should be");
    EXPECT_THROW(downloader->fetch(asset, url, dir / "Blocked" / "42.mp4"), fs::filesystem_error);
    EXPECT_EQ(service.requests(), 1);
}

TEST_F(AssetDownloaderTest, StagedFileThatFailsTheCheckIsDeletedAndTheDestinationKept) {
    auto downloader = makeDownloader();
    // One extra byte, so the staged body fails the hash check.
    service.bodies[url.string()] = content + "!";
    // A file appears at the destination while the transfer runs.
    service.beforeReturn = [&](const fs::path& target) { files::writeAtomically(target, "earlier"); };
    try {
        downloader->fetch(asset, url, destination);
        FAIL() << "a wrong body was accepted";
    } catch (const DeliveryError& error) {
        EXPECT_EQ(error.kind(), DeliveryError::Case::integrity);
    }
    // The staged file is deleted and the file written mid-transfer is untouched.
    EXPECT_EQ(files::read(destination), "earlier");
    EXPECT_FALSE(fs::exists(destination.string() + ".staged"));
    EXPECT_FALSE(downloader->isVerified(destination, asset));
}

TEST_F(AssetDownloaderTest, FailedMoveLeavesTheEarlierDestinationInPlace) {
    // A staging file on another file system cannot be renamed into place (EXDEV).
    const fs::path shared = "/dev/shm";
    struct stat sharedStatus {};
    struct stat tempStatus {};
    // Equal st_dev means one file system, so the rename would succeed and the test would prove
    // nothing.
    if (::stat(shared.c_str(), &sharedStatus) != 0 || ::stat(dir.path().c_str(), &tempStatus) != 0 ||
        sharedStatus.st_dev == tempStatus.st_dev) {
        GTEST_SKIP() << "needs a second file system";
    }
    const fs::path elsewhere = shared / ("vividra-" + test::sampleDigest(77).substr(0, 12) + ".staged");
    service.stagingFile = [&](const fs::path&) { return elsewhere; };
    service.beforeReturn = [&](const fs::path& target) { files::writeAtomically(target, "earlier"); };

    auto downloader = makeDownloader();
    // The failed rename's error reaches the caller, and the destination is replaced only by a
    // successful move.
    EXPECT_THROW(downloader->fetch(asset, url, destination), fs::filesystem_error);
    EXPECT_EQ(files::read(destination), "earlier") << "never deleted before the move";
    EXPECT_FALSE(fs::exists(elsewhere)) << "the staged file is deleted";
}

TEST_F(AssetDownloaderTest, LedgerIsWrittenOnceThreeSecondsAfterTheLastChange) {
    auto downloader = makeDownloader();
    const fs::path a = dir.write("a.mp4", content);
    const fs::path b = dir.write("b.mp4", content);
    // Entries change at 0 s, 1 s and 2 s. Each change restarts the 3 s delay, so the single write
    // is due at 5 s: nothing at 4.999 s, then one write holding only b.
    downloader->recordVerified(a, asset);
    scheduler.advance(1s);
    downloader->recordVerified(b, asset);
    scheduler.advance(1s);
    downloader->forget(a);
    scheduler.advance(2999ms);
    EXPECT_FALSE(fs::exists(ledgerFile));
    scheduler.advance(1ms);
    const VerificationLedger ledger = savedLedger();
    EXPECT_EQ(ledger.count(), 1u);
    EXPECT_TRUE(ledger.entries.contains(b.string()));
    EXPECT_EQ(scheduler.pending(), 0u);

    // recordVerified of a missing file records nothing but still schedules a write;
    // flush writes at once and leaves that write scheduled.
    downloader->recordVerified(dir / "missing.mp4", asset);
    // A missing file adds no entry but still schedules a write.
    EXPECT_EQ(scheduler.pending(), 1u);
    // Removing the file first shows that flush() writes it anew.
    fs::remove(ledgerFile);
    downloader->flush();
    EXPECT_EQ(savedLedger().count(), 1u);
    EXPECT_EQ(scheduler.pending(), 1u);

    // A write still pending when the downloader ends is dropped.
    downloader->recordVerified(a, asset);
    // Destroying the downloader drops the pending write: an hour later the file still has one
    // entry, not a's as well.
    downloader.reset();
    scheduler.advance(1h);
    EXPECT_EQ(savedLedger().count(), 1u);
}

TEST_F(AssetDownloaderTest, WithoutLedgerLocationNothingIsWritten) {
    const fs::path file = dir.write("a.mp4", content);
    auto downloader = makeDownloader(std::nullopt);
    downloader->recordVerified(file, asset);
    // The "." spelling finds the same entry, so lookups normalise the path.
    EXPECT_TRUE(downloader->isVerified(dir / "." / "a.mp4", asset));
    downloader->forget(file);
    downloader->flush();
    // Without a ledger location, recording, forgetting, flushing and fetching schedule nothing.
    EXPECT_EQ(scheduler.pending(), 0u);
    downloader->fetch(asset, url, destination);
    EXPECT_EQ(scheduler.pending(), 0u);
    EXPECT_FALSE(fs::exists(ledgerFile));
}

TEST_F(AssetDownloaderTest, UnreadableLedgerFileStartsEmpty) {
    // A ledger with schema 2 is not read. The downloader starts empty and later writes its own
    // ledger with schema 1.
    dir.write("verified-assets.json", R"({"schema":2,"entries":{}})");
    const fs::path file = dir.write("a.mp4", content);
    auto downloader = makeDownloader();
    EXPECT_FALSE(downloader->isVerified(file, asset));
    downloader->recordVerified(file, asset);
    downloader->flush();
    EXPECT_EQ(json::parse(files::read(ledgerFile)).at("schema"), 1);
}

}  // namespace
