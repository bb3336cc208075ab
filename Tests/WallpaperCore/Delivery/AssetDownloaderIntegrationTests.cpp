// The asset downloader with the real HTTP file transfer against a server on 127.0.0.1.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Concurrency/Cancellation.hpp"
#include "Support/CatalogSamples.hpp"
#include "Support/LoopbackServer.hpp"
#include "Support/ProgressLog.hpp"
#include "Support/TempDir.hpp"
#include "WallpaperCore/Delivery/AssetDownloader.hpp"
#include "WallpaperCore/Delivery/DeliveryError.hpp"
#include "WallpaperCore/Support/Files.hpp"
#include "WallpaperCore/Delivery/MediaIntegrity.hpp"

using namespace vividra;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Deterministic bytes built from the index, the seed and index / 251. The i / 251 term breaks the
// 256-byte cycle of i * 7, and different seeds give different bodies, so a wrong or misplaced byte
// changes the digest.
std::string bodyOf(std::size_t size, unsigned seed) {
    std::string body(size, '\0');
    for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>((i * 7 + seed * 131 + i / 251) & 0xFF);
    return body;
}

// Each test gets a fresh temporary folder and loopback server. The ledger file and the downloads
// folder both live inside that folder.
class AssetDownloaderIntegrationTest : public ::testing::Test {
protected:
    test::TempDir dir;
    test::LoopbackServer server;
    const fs::path ledgerFile = dir / "verified-assets.json";
    const fs::path downloads = dir / "Downloads";
    const fs::path destination = downloads / "42.mp4";

    // Serves `body` at the asset's own path and returns the asset.
    MediaAsset serve(const std::string& body, test::LoopbackServer::Resource resource = {}) {
        // assetFor derives path, size and digest from the body, so the served path and the
        // expected hash match what is served.
        const MediaAsset asset = test::assetFor(body);
        resource.body = body;
        server.serve("/" + asset.path, resource);
        return asset;
    }
    Url urlOf(const MediaAsset& asset) const { return server.url("/" + asset.path); }

    // The names of the side files left in the downloads folder.
    std::vector<std::string> sideFiles() const {
        std::vector<std::string> names;
        if (!fs::exists(downloads)) return names;
        for (const auto& entry : fs::directory_iterator(downloads)) {
            const std::string name = entry.path().filename();
            // Only these three suffixes count as side files. A test that ends with none shows that
            // every staging and resume file was removed.
            if (name.ends_with(".staged") || name.ends_with(".resume") || name.ends_with(".partial")) {
                names.push_back(name);
            }
        }
        return names;
    }
};

TEST_F(AssetDownloaderIntegrationTest, TwoRequestsShareOneServerRequestAndOneMayLeave) {
    const std::string body = bodyOf(1024 * 1024, 1);
    // The server stops after 256 KiB until release(), so the first fetch is still mid-transfer
    // when the second one arrives.
    const MediaAsset asset = serve(body, {.holdAfter = 256 * 1024});
    AssetDownloader downloader(ledgerFile);

    std::stop_source leaving;
    test::ProgressLog staying;
    auto a = std::async(std::launch::async, [&] {
        return downloader.fetch(asset, urlOf(asset), destination, staying.callback());
    });
    // Waits until the server holds a response, so the transfer has really started before request b
    // joins it.
    ASSERT_TRUE(server.waitForHeld(1));
    auto b = std::async(std::launch::async, [&] {
        // The same file spelled with "." joins a's transfer. Its token is stopped right away, so
        // it must leave with Cancelled while a keeps going.
        return downloader.fetch(asset, urlOf(asset), dir / "Downloads" / "." / "42.mp4", {}, leaving.get_token());
    });
    leaving.request_stop();
    ASSERT_EQ(b.wait_for(20s), std::future_status::ready);
    EXPECT_THROW(b.get(), platform::Cancelled);

    server.release();
    EXPECT_EQ(a.get(), destination);
    // One server request for two callers: b joined a's transfer instead of starting its own, and
    // its leaving did not cancel it.
    EXPECT_EQ(server.requests("/" + asset.path).size(), 1u);
    EXPECT_NO_THROW(MediaIntegrity::verify(destination, asset));
    EXPECT_EQ(sideFiles(), std::vector<std::string>{});
    ASSERT_FALSE(staying.values().empty());
    // The last report has received equal to the total, both being the asset's full size.
    EXPECT_EQ(staying.values().back(), (DownloadProgress{asset.bytes, asset.bytes}));
}

TEST_F(AssetDownloaderIntegrationTest, LedgerIsWrittenAfterTheDelayAndSparesTheNextDownload) {
    const std::string body = bodyOf(300 * 1024, 2);
    const MediaAsset asset = serve(body);
    constexpr auto delay = 300ms;
    {
        // saveDelay sets how long after a ledger change the file is written.
        AssetDownloader downloader(ledgerFile, {.saveDelay = delay});
        // The delay runs from the ledger's change, which happens during the fetch: every
        // time is taken from before the fetch, so a slow machine cannot make it look early.
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(downloader.fetch(asset, urlOf(asset), destination), destination);
        const bool existsAfterFetch = fs::exists(ledgerFile);
        // The absence check only means something if the fetch returned within the delay. On a
        // slower run the write may already have happened.
        if (std::chrono::steady_clock::now() - started < delay) {
            EXPECT_FALSE(existsAfterFetch) << "not before the delay";
        }
        // Polls for up to 20 s so a slow scheduler cannot make the test fail early.
        while (!fs::exists(ledgerFile) && std::chrono::steady_clock::now() - started < 20s) {
            std::this_thread::sleep_for(10ms);
        }
        EXPECT_TRUE(fs::exists(ledgerFile));
        EXPECT_GE(std::chrono::steady_clock::now() - started, delay);
    }
    // Read after the first downloader's scope has ended; the entry is keyed by the destination
    // path's text.
    const VerificationLedger ledger = VerificationLedger::load(ledgerFile);
    ASSERT_EQ(ledger.count(), 1u);
    EXPECT_EQ(ledger.entries.begin()->first, destination.string());

    // A new downloader over the same ledger: no request, one progress call at full size.
    AssetDownloader downloader(ledgerFile, {.saveDelay = delay});
    test::ProgressLog log;
    EXPECT_EQ(downloader.fetch(asset, urlOf(asset), destination, log.callback()), destination);
    EXPECT_EQ(server.requests("/" + asset.path).size(), 1u);
    EXPECT_EQ(log.values(), (std::vector<DownloadProgress>{{asset.bytes, asset.bytes}}));

    // A new modification time: hashed again, still no download, recorded anew.
    fs::last_write_time(destination, fs::last_write_time(destination) - 1h);
    // The entry no longer matches once the file's modification time differs from the recorded one,
    // even with unchanged content.
    EXPECT_FALSE(downloader.isVerified(destination, asset));
    EXPECT_EQ(downloader.fetch(asset, urlOf(asset), destination), destination);
    EXPECT_EQ(server.requests("/" + asset.path).size(), 1u);
    EXPECT_TRUE(downloader.isVerified(destination, asset));
}

TEST_F(AssetDownloaderIntegrationTest, LastLeavingRequestKeepsResumeDataForTheNextOne) {
    const std::string body = bodyOf(2 * 1024 * 1024, 3);
    // The server pauses halfway through the 2 MiB body, leaving the transfer mid-way when it is
    // stopped.
    const MediaAsset asset = serve(body, {.holdAfter = 1024 * 1024});
    AssetDownloader downloader(ledgerFile);

    std::stop_source stop;
    test::ProgressLog received;
    auto first = std::async(std::launch::async, [&] {
        return downloader.fetch(asset, urlOf(asset), destination, received.callback(), stop.get_token());
    });
    ASSERT_TRUE(server.waitForHeld(1));
    // Resume data needs part of the body on this side.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (received.values().empty() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    // Stopping before any progress arrives could leave nothing to resume from.
    ASSERT_FALSE(received.values().empty());
    stop.request_stop();
    EXPECT_THROW(first.get(), platform::Cancelled);

    // Replacing the resource drops holdAfter, so the second fetch runs to the end; release() frees
    // the response that was still held.
    server.serve("/" + asset.path, {.body = body});
    server.release();
    EXPECT_EQ(downloader.fetch(asset, urlOf(asset), destination), destination);
    EXPECT_NO_THROW(MediaIntegrity::verify(destination, asset));
    const auto requests = server.requests("/" + asset.path);
    ASSERT_EQ(requests.size(), 2u);
    // The second request carries a Range header, so the retry resumed rather than starting from
    // the first byte.
    EXPECT_TRUE(requests[1].header("Range").has_value()) << "resumed where the cancelled transfer stopped";
    EXPECT_EQ(sideFiles(), std::vector<std::string>{});
}

TEST_F(AssetDownloaderIntegrationTest, BodyThatFailsTheCheckLeavesNothingBehind) {
    const std::string body = bodyOf(64 * 1024, 4);
    MediaAsset asset = test::assetFor(body);
    std::string other = body;
    // The corrupt body keeps the same size, so the refusal comes from the hash rather than a
    // length mismatch.
    other[100] ^= 0x5A;  // same size, other content
    server.serve("/" + asset.path, {.body = other});
    AssetDownloader downloader(ledgerFile);

    try {
        downloader.fetch(asset, urlOf(asset), destination);
        FAIL() << "a wrong body was accepted";
    } catch (const DeliveryError& error) {
        EXPECT_EQ(error.kind(), DeliveryError::Case::integrity);
    }
    // After an integrity failure, no destination, side file or ledger entry remains.
    EXPECT_FALSE(fs::exists(destination));
    EXPECT_EQ(sideFiles(), std::vector<std::string>{});
    EXPECT_FALSE(downloader.isVerified(destination, asset));
}

TEST_F(AssetDownloaderIntegrationTest, FiftyConcurrentRequestsForTwentyFilesAllEndVerified) {
    constexpr int fileCount = 20;
    constexpr int requestCount = 50;
    std::vector<MediaAsset> assets;
    for (int i = 0; i < fileCount; ++i) {
        // Sizes rise from 64 KiB in 37 KiB steps, each with its own seed, so no two files share a
        // body or digest.
        assets.push_back(serve(bodyOf(static_cast<std::size_t>(64 * 1024 + i * 37 * 1024), 10 + i)));
    }
    AssetDownloader downloader(ledgerFile);

    // Request i targets file i % 20, so 50 requests give each file two or three concurrent
    // requests.
    const auto fileOf = [&](int i) { return downloads / (std::to_string(i % fileCount) + ".mp4"); };
    std::vector<std::future<fs::path>> requests;
    for (int i = 0; i < requestCount; ++i) {
        const MediaAsset& asset = assets[static_cast<std::size_t>(i % fileCount)];
        // target is captured by value. asset refers into assets, which no longer changes from here
        // on.
        requests.push_back(std::async(std::launch::async, [&downloader, &asset, target = fileOf(i), this] {
            return downloader.fetch(asset, urlOf(asset), target);
        }));
    }
    for (int i = 0; i < requestCount; ++i) EXPECT_EQ(requests[static_cast<std::size_t>(i)].get(), fileOf(i));
    for (int i = 0; i < fileCount; ++i) {
        const MediaAsset& asset = assets[static_cast<std::size_t>(i)];
        EXPECT_NO_THROW(MediaIntegrity::verify(fileOf(i), asset)) << fileOf(i);
        EXPECT_TRUE(downloader.isVerified(fileOf(i), asset)) << fileOf(i);
        // One server request per file despite several concurrent requests for it.
        EXPECT_EQ(server.requests("/" + asset.path).size(), 1u) << fileOf(i);
    }
    EXPECT_EQ(sideFiles(), std::vector<std::string>{});
    // flush() writes at once, so the ledger count can be checked without waiting for the delay.
    downloader.flush();
    EXPECT_EQ(VerificationLedger::load(ledgerFile).count(), static_cast<std::size_t>(fileCount));
}

}  // namespace
