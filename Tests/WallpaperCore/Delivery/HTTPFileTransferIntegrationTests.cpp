// The HTTP file transfer against a real server on 127.0.0.1.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Concurrency/Cancellation.hpp"
#include "Support/CatalogSamples.hpp"
#include "Support/Environment.hpp"
#include "Support/LoopbackServer.hpp"
#include "Support/TempDir.hpp"
#include "Support/TestCertificates.hpp"
#include "WallpaperCore/Delivery/AssetDownloader.hpp"
#include "WallpaperCore/Persistence/AppIdentity.hpp"
#include "WallpaperCore/Delivery/DeliveryError.hpp"
#include "WallpaperCore/Support/Files.hpp"
#include "WallpaperCore/Delivery/HTTPFileTransfer.hpp"
#include "WallpaperCore/Delivery/TransferResumeData.hpp"
#include "WallpaperCore/Delivery/TransportSafety.hpp"

using namespace vividra;
namespace fs = std::filesystem;

namespace {

// Byte i is (7i + i/251) mod 256, so neighbouring bytes differ and the pattern shifts every 251
// bytes; a chunk written twice or at the wrong offset then fails the comparison, e.g. i=1 gives 7
// and i=251 gives (1757+1) mod 256 = 222.
std::string bodyOf(std::size_t size) {
    std::string body(size, '\0');
    for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return body;
}

// Tests that call HTTPFileTransfer directly vary only the size; the path and sha256 are fixed
// 64-character values.
MediaAsset assetOf(std::int64_t bytes) {
    return MediaAsset{.path = "assets/" + std::string(64, 'a') + ".mp4", .bytes = bytes, .sha256 = std::string(64, 'a')};
}

class HTTPFileTransferTest : public ::testing::Test {
protected:
    // Runs one transfer of `path` into `destination`, recording its progress reports.
    fs::path fetch(const std::string& path, std::int64_t bytes, std::stop_token stop = {}) {
        // The progress callback can run on another thread while a test reads the reports, so every
        // access to reports takes reportsLock.
        return HTTPFileTransfer::transfer(
            server.url(path), assetOf(bytes), destination,
            [this](const DownloadProgress& progress) {
                const std::lock_guard guard(reportsLock);
                reports.push_back(progress);
            },
            stop);
    }

    // Returns a copy made under the lock, so the caller can inspect it while a transfer is still
    // reporting.
    std::vector<DownloadProgress> progressReports() {
        const std::lock_guard guard(reportsLock);
        return reports;
    }

    // The side files are derived from the destination; the tests see them as 42.mp4.resume,
    // 42.mp4.staged and 42.mp4.partial.
    fs::path resumeFile() const { return HTTPFileTransfer::resumeURL(destination); }
    fs::path stagedFile() const { return HTTPFileTransfer::stagingURL(destination); }
    fs::path partialFile() const { return HTTPFileTransfer::partialURL(destination); }

    // The names of the files in the destination's folder.
    std::vector<std::string> folderContent() const {
        std::vector<std::string> names;
        // Listing the whole folder shows whether any side file is left behind, not only the
        // expected one.
        for (const auto& entry : fs::directory_iterator(folder.path())) names.push_back(entry.path().filename());
        std::ranges::sort(names);
        return names;
    }

    test::TempDir folder;
    // The destination sits inside folder, so every side file next to it shows up in
    // folderContent().
    fs::path destination = folder / "42.mp4";
    // Declared after folder, so the server is destroyed before the temporary folder is removed.
    test::LoopbackServer server;
    std::mutex reportsLock;
    std::vector<DownloadProgress> reports;
};

TEST_F(HTTPFileTransferTest, FullDownloadIsStagedWithoutResumeData) {
    const std::string body = bodyOf(3 * 1024 * 1024 + 17);
    server.serve("/a.mp4", {.body = body});
    // A stale staged file from an earlier run must be replaced, not appended to.
    folder.write("42.mp4.staged", "left from an earlier run");

    // The transfer returns the staged path rather than the destination; only AssetDownloader, used
    // further down, puts the file in place.
    EXPECT_EQ(fetch("/a.mp4", static_cast<std::int64_t>(body.size())), stagedFile());

    EXPECT_EQ(files::read(stagedFile()), body);
    // After success neither a partial file nor resume data remains.
    EXPECT_EQ(folderContent(), std::vector<std::string>{"42.mp4.staged"});
    const auto requests = server.requests("/a.mp4");
    ASSERT_EQ(requests.size(), 1U);
    // Unlike httpData::get, the file transfer sends the app's own User-Agent.
    EXPECT_EQ(requests[0].header("User-Agent"), AppIdentity::userAgent());
    EXPECT_EQ(requests[0].header("Range"), std::nullopt);
    EXPECT_EQ(requests[0].header("Cookie"), std::nullopt);
    const auto progress = progressReports();
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), (DownloadProgress{.received = static_cast<std::int64_t>(body.size()),
                                                 .expected = static_cast<std::int64_t>(body.size())}));
}

TEST_F(HTTPFileTransferTest, CutBodyIsResumedWithRangeAnd206) {
    const std::string body = bodyOf(2 * 1024 * 1024);
    const auto half = body.size() / 2;
    const auto size = static_cast<std::int64_t>(body.size());
    // cutAfter ends the connection after half the body, so the transfer fails with a TransferError
    // while keeping resume data for those bytes.
    server.serve("/a.mp4", {.body = body, .entityTag = "\"tag-1\"", .cutAfter = half});

    EXPECT_THROW(fetch("/a.mp4", size), TransferError);
    ASSERT_TRUE(fs::exists(resumeFile()));
    EXPECT_FALSE(fs::exists(stagedFile()));
    const auto data = TransferResumeData::decode(files::read(resumeFile()));
    ASSERT_TRUE(data);
    // lastModified is empty because this server sends no Last-Modified header.
    EXPECT_EQ(*data, (TransferResumeData{.url = server.url("/a.mp4").string(),
                                         .entityTag = "\"tag-1\"",
                                         .lastModified = std::nullopt,
                                         .bytes = static_cast<std::int64_t>(half)}));

    server.serve("/a.mp4", {.body = body, .entityTag = "\"tag-1\""});
    // No transfer is running at this point, so the reports are cleared without taking the lock.
    reports.clear();
    EXPECT_EQ(fetch("/a.mp4", size), stagedFile());

    const auto requests = server.requests("/a.mp4");
    ASSERT_EQ(requests.size(), 2U);
    // The range starts at the byte count held: a 2 MiB body gives half = 1'048'576 and
    // "bytes=1048576-".
    EXPECT_EQ(requests[1].header("Range"), "bytes=" + std::to_string(half) + "-");
    // If-Range carries the stored tag, so the server sends 206 with the rest only while the file
    // is unchanged.
    EXPECT_EQ(requests[1].header("If-Range"), "\"tag-1\"");
    EXPECT_EQ(files::read(stagedFile()), body);
    EXPECT_EQ(folderContent(), std::vector<std::string>{"42.mp4.staged"});
    const auto progress = progressReports();
    ASSERT_FALSE(progress.empty());
    // Progress counts the bytes already held, so even the first report is past half.
    EXPECT_GT(progress.front().received, static_cast<std::int64_t>(half));  // counts the bytes held
    EXPECT_EQ(progress.back().received, size);
}

TEST_F(HTTPFileTransferTest, ChangedFileAnswers200AndRestartsCleanly) {
    const std::string old = bodyOf(1024 * 1024);
    server.serve("/a.mp4", {.body = old, .entityTag = "\"old\"", .cutAfter = 700'000});
    EXPECT_THROW(fetch("/a.mp4", 1024 * 1024), TransferError);
    ASSERT_TRUE(fs::exists(resumeFile()));

    // The new body is shorter and differs in its first byte, so a file stitched from the old
    // partial and the new body would fail the comparison below.
    std::string changed = bodyOf(900'000);
    changed[0] = 'X';
    server.serve("/a.mp4", {.body = changed, .entityTag = "\"new\""});
    // The asset still claims 1 MiB while 900'000 bytes are served, and the transfer succeeds.
    fetch("/a.mp4", 1024 * 1024);

    // The stale tag is sent, the server answers 200 with the whole new body, and the old partial
    // is discarded.
    EXPECT_EQ(server.requests("/a.mp4").back().header("If-Range"), "\"old\"");
    EXPECT_EQ(files::read(stagedFile()), changed);
    EXPECT_EQ(folderContent(), std::vector<std::string>{"42.mp4.staged"});
}

// Resume files that must not be used: the transfer starts afresh and succeeds.
TEST_F(HTTPFileTransferTest, UnusableResumeDataStartsAfresh) {
    const std::string body = bodyOf(100'000);
    server.serve("/a.mp4", {.body = body});
    const auto here = server.url("/a.mp4").string();
    struct Case {
        const char* name;
        std::string resumeData;
        std::optional<std::string> partial;
    };
    // Each case is a resume file that must be ignored: another address, text that does not decode
    // as resume data, no partial file, a partial shorter than the recorded count, or a recorded
    // count already equal to the whole asset.
    const std::vector<Case> cases = {
        {"another address", TransferResumeData{.url = server.url("/b.mp4").string(), .entityTag = "\"v1\"", .bytes = 10}.encode(), std::string(10, 'z')},
        {"not resume data", "{\"path\":\"/etc/passwd\"}", std::string(10, 'z')},
        {"held body missing", TransferResumeData{.url = here, .entityTag = "\"v1\"", .bytes = 10}.encode(), std::nullopt},
        {"held body shorter", TransferResumeData{.url = here, .entityTag = "\"v1\"", .bytes = 10}.encode(), std::string(5, 'z')},
        {"more than the asset", TransferResumeData{.url = here, .entityTag = "\"v1\"", .bytes = 100'000}.encode(), std::string(100'000, 'z')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The count is taken first so that each case checks exactly one new request.
        const auto before = server.requests().size();
        folder.write("42.mp4.resume", c.resumeData);
        // A partial is written only where the case has one.
        if (c.partial) folder.write("42.mp4.partial", *c.partial);
        EXPECT_EQ(fetch("/a.mp4", 100'000), stagedFile());
        EXPECT_EQ(files::read(stagedFile()), body);
        EXPECT_EQ(folderContent(), std::vector<std::string>{"42.mp4.staged"});
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), before + 1);
        // No Range header means the download started from byte zero.
        EXPECT_EQ(requests.back().header("Range"), std::nullopt);
        // Removing the staged file lets the next case's folder check begin from an empty folder.
        fs::remove(stagedFile());
    }
}

TEST_F(HTTPFileTransferTest, OneByteOverTheSizeFailsIntegrity) {
    // The body is one byte longer than the 500'000 the asset declares.
    const std::string body = bodyOf(500'001);
    server.serve("/a.mp4", {.body = body});
    // Resume data that cannot be used is also gone once the integrity failure is raised.
    folder.write("42.mp4.resume", "{}");
    try {
        fetch("/a.mp4", 500'000);
        FAIL() << "no error";
    } catch (const DeliveryError& error) {
        EXPECT_EQ(error.kind(), DeliveryError::Case::integrity);
    }
    // The failure leaves no file at all: no staged, partial or resume file.
    EXPECT_TRUE(folderContent().empty());
    // Progress never reports more than the asset's size, even though the server sent more.
    for (const auto& progress : progressReports()) EXPECT_LE(progress.received, 500'000);
}

TEST_F(HTTPFileTransferTest, RefusedStatusRemovesResumeData) {
    const std::string body = bodyOf(300'000);
    server.serve("/a.mp4", {.body = body, .cutAfter = 100'000});
    // The first, cut transfer leaves resume data for the refused statuses below to remove.
    EXPECT_THROW(fetch("/a.mp4", 300'000), TransferError);
    ASSERT_TRUE(fs::exists(resumeFile()));

    for (const int status : {404, 500}) {
        server.serve("/a.mp4", {.body = "<html>gone</html>", .status = status});
        try {
            fetch("/a.mp4", 300'000);
            FAIL() << "no error";
        } catch (const DeliveryError& error) {
            // A refused status becomes DeliveryError::invalidResponse carrying that status, and
            // the resume data is deleted along with the partial.
            EXPECT_EQ(error.kind(), DeliveryError::Case::invalidResponse);
            EXPECT_EQ(error.status(), status);
            if (status == 404) {
                EXPECT_STREQ(error.what(), "The download service returned HTTP 404. Please try again.");
            }
        }
        EXPECT_TRUE(folderContent().empty()) << status;
    }
}

TEST_F(HTTPFileTransferTest, CancelledBeforeStartMakesNoRequestAndTouchesNoFile) {
    server.serve("/a.mp4", {.body = bodyOf(1000)});
    const auto resume = folder.write("42.mp4.resume", "held resume data");
    // The write time shows the resume file is not even rewritten, not only that its content is
    // unchanged.
    const auto modified = fs::last_write_time(resume);
    std::stop_source stop;
    // The stop is asked for before the call, so the transfer must give up before sending anything.
    stop.request_stop();

    EXPECT_THROW(fetch("/a.mp4", 1000, stop.get_token()), platform::Cancelled);

    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(folderContent(), std::vector<std::string>{"42.mp4.resume"});
    EXPECT_EQ(files::read(resume), "held resume data");
    EXPECT_EQ(fs::last_write_time(resume), modified);
}

TEST_F(HTTPFileTransferTest, CancelledDuringTheBodyKeepsResumeData) {
    const std::string body = bodyOf(4 * 1024 * 1024);
    // The server holds the answer after 1 MiB of the 4 MiB body.
    server.serve("/a.mp4", {.body = body, .holdAfter = 1024 * 1024});
    std::stop_source stop;
    // Run on another thread so this thread can stop it while the answer is held.
    auto running = std::async(std::launch::async, [&] { return fetch("/a.mp4", 4 * 1024 * 1024, stop.get_token()); });
    ASSERT_TRUE(server.waitForHeld(1));
    // Bytes before the hold are on their way; wait until the client has some (the first
    // report is never held back).
    for (int i = 0; i < 4000 && progressReports().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    stop.request_stop();
    EXPECT_THROW(running.get(), platform::Cancelled);
    // The held answer is released only after the transfer has thrown.
    server.release();

    EXPECT_FALSE(fs::exists(stagedFile()));
    const auto data = TransferResumeData::decode(files::read(resumeFile()));
    ASSERT_TRUE(data);
    // The resume data records how many bytes were already received, more than zero.
    EXPECT_GT(data->bytes, 0);

    // Served again without a hold and without an entity tag; the resume data is still used, and
    // the Range header starts at the recorded count.
    server.serve("/a.mp4", {.body = body});
    EXPECT_EQ(fetch("/a.mp4", 4 * 1024 * 1024), stagedFile());
    EXPECT_EQ(server.requests("/a.mp4").back().header("Range"), "bytes=" + std::to_string(data->bytes) + "-");
    EXPECT_EQ(files::read(stagedFile()), body);
}

TEST_F(HTTPFileTransferTest, RedirectsAreFollowed) {
    const std::string body = bodyOf(10'000);
    server.serve("/a.mp4", {.body = body});
    // /moved redirects to /a.mp4, and the staged file holds the body from the end of the chain.
    server.serve("/moved", {.redirectTo = server.url("/a.mp4").string()});
    EXPECT_EQ(fetch("/moved", 10'000), stagedFile());
    EXPECT_EQ(files::read(stagedFile()), body);
}

// Unencrypted HTTP to an address that is not loopback is refused before connecting, and so
// is any other scheme, whether asked for or reached by a redirect.
TEST_F(HTTPFileTransferTest, RefusedAddressesDirectlyAndByRedirect) {
    // Three refused targets: plain HTTP to a non-loopback address, an ftp address and a file
    // address.
    for (const char* target : {"http://192.0.2.1:9/a.mp4", "ftp://127.0.0.1/a.mp4", "file:///etc/hostname"}) {
        server.serve("/away", {.redirectTo = target});
        // Each target is tried once directly and once through the loopback redirect at /away.
        for (const Url& address : {*Url::parse(target), server.url("/away")}) {
            try {
                HTTPFileTransfer::transfer(address, assetOf(100), destination, nullptr);
                ADD_FAILURE() << address.string();
            } catch (const TransferError& error) {
                // Only the plain-HTTP target has its message checked; the other schemes only need
                // to throw TransferError.
                if (std::string_view(target).starts_with("http:")) {
                    EXPECT_STREQ(error.what(), "Unencrypted HTTP is allowed only to this computer.");
                }
            }
            EXPECT_TRUE(folderContent().empty()) << address.string();
        }
    }
}

// Plain HTTP never goes through a proxy: the loopback rule judges the address the
// request is for, and a proxy on this computer must not carry a request elsewhere.
TEST_F(HTTPFileTransferTest, PlainHTTPNeverGoesThroughAProxy) {
    // A second loopback server stands in as the proxy and would answer with its own body.
    test::LoopbackServer proxy;
    proxy.serve("/a.mp4", {.body = "from the proxy"});
    const std::string body = bodyOf(1000);
    server.serve("/a.mp4", {.body = body});
    // Each of the two variables curl reads for proxies is set in turn to the proxy's origin.
    for (const char* variable : {"http_proxy", "all_proxy"}) {
        SCOPED_TRACE(variable);
        const test::ScopedEnvironment environment(variable);
        environment.set(proxy.origin());
        try {
            HTTPFileTransfer::transfer(*Url::parse("http://192.0.2.1:9/a.mp4"), assetOf(1000), destination, nullptr);
            ADD_FAILURE() << "a remote address was reached through the proxy";
        } catch (const TransferError& error) {
            EXPECT_STREQ(error.what(), "Unencrypted HTTP is allowed only to this computer.");
        }
        EXPECT_TRUE(folderContent().empty());

        // This computer is reached directly, not through the proxy.
        EXPECT_EQ(files::read(fetch("/a.mp4", 1000)), body);
        fs::remove(stagedFile());
    }
    // Across both variables the proxy received nothing.
    EXPECT_TRUE(proxy.requests().empty());
}

// A server whose header lines pass any sensible size gave no status: the transfer fails
// as a bad server reply, never as "HTTP 0" (curl's own words would be "Out of memory").
TEST_F(HTTPFileTransferTest, OversizedHeadersFailTheTransfer) {
    // Two ways past the bound: one huge header line, or many lines of moderate size.
    const std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> cases{
        {"one line of 200 KiB", {{"X-Padding", std::string(200 * 1024, 'a')}}},
        {"200 lines of 1 KiB", [] {
             std::vector<std::pair<std::string, std::string>> lines;
             for (int i = 0; i < 200; ++i) lines.emplace_back("X-Padding-" + std::to_string(i), std::string(1024, 'b'));
             return lines;
         }()},
    };
    for (const auto& [name, headers] : cases) {
        SCOPED_TRACE(name);
        server.serve("/a.mp4", {.body = bodyOf(1000), .headers = headers});
        try {
            fetch("/a.mp4", 1000);
            ADD_FAILURE() << "the answer was accepted";
        } catch (const TransferError& error) {
            EXPECT_EQ(error.code(), CURLE_WEIRD_SERVER_REPLY);
            EXPECT_EQ(std::string_view(error.what()), transportSafety::oversizedHeadersText);
            // No resume data comes with this failure, so a retry starts afresh.
            EXPECT_FALSE(error.resumeData());
        }
        EXPECT_TRUE(folderContent().empty());
    }
}

// A link planted at a side file or at the destination is never written through: it is
// removed, the download starts clean, and the file it points to stays as it was.
TEST_F(HTTPFileTransferTest, PlantedLinksAreRemovedAndTheirTargetsLeftUntouched) {
    const std::string body = bodyOf(100'000);
    server.serve("/a.mp4", {.body = body});
    // Unlike assetOf, this asset is built from the body itself, as AssetDownloader needs.
    const MediaAsset asset = test::assetFor(body);
    // The empty suffix plants the link at the destination itself.
    for (const char* suffix : {".partial", ".staged", ".resume", ""}) {
        SCOPED_TRACE(std::string("link at the destination") + suffix);
        test::TempDir elsewhere;
        // The target even holds the right bytes: a link at the destination is not reused.
        const fs::path victim = elsewhere.write("precious", suffix[0] == '\0' ? body : "precious");
        const std::string before = files::read(victim);
        fs::create_symlink(victim, fs::path(destination.string() + suffix));

        AssetDownloader downloader(std::nullopt);
        // AssetDownloader returns the final destination, unlike HTTPFileTransfer's staged path.
        EXPECT_EQ(downloader.fetch(asset, server.url("/a.mp4"), destination), destination);
        EXPECT_EQ(files::read(victim), before);
        // symlink_status does not follow links, so a regular file here means the link itself was
        // replaced.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(destination)));
        EXPECT_EQ(files::read(destination), body);
        // Only the finished destination remains; the planted link at a side file is gone too.
        EXPECT_EQ(folderContent(), std::vector<std::string>{"42.mp4"});
        fs::remove(destination);
    }
}

TEST_F(HTTPFileTransferTest, AtMostSixConnectionsPerHost) {
    const std::string body = bodyOf(200'000);
    // Eight distinct paths, each held after its first 1000 bytes, so open connections stay open.
    for (int i = 0; i < 8; ++i) server.serve("/f" + std::to_string(i), {.body = body, .holdAfter = 1000});
    std::vector<std::future<fs::path>> running;
    std::vector<std::unique_ptr<test::TempDir>> folders;
    for (int i = 0; i < 8; ++i) {
        folders.push_back(std::make_unique<test::TempDir>());
        // Each transfer gets its own folder and captures its target path by value.
        running.push_back(std::async(std::launch::async, [&, i, target = *folders.back() / "f.mp4"] {
            return HTTPFileTransfer::transfer(server.url("/f" + std::to_string(i)), assetOf(200'000), target, nullptr);
        }));
    }
    // Six answers held at once shows that six connections are open.
    ASSERT_TRUE(server.waitForHeld(6));
    // Give the remaining two every chance to open a seventh connection.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    server.release();
    for (auto& transfer : running) EXPECT_EQ(files::read(transfer.get()), body);
    // The peak is exactly six: the limit is reached and never passed.
    EXPECT_EQ(server.peakConcurrentResponses(), 6U);
    // The two transfers that waited are still served once the others finish.
    EXPECT_EQ(server.requests().size(), 8U);
}

TEST_F(HTTPFileTransferTest, ClosingASessionEndsItsTransfersKeepingResumeData) {
    server.serve("/a.mp4", {.body = bodyOf(2'000'000), .holdAfter = 500'000});
    // The session is on the heap so that it can be destroyed while its transfer runs.
    auto session = std::make_unique<TransferSession>();
    auto running = std::async(std::launch::async, [&] {
        // The last arguments are an empty stop token and the session the transfer runs in.
        return HTTPFileTransfer::transfer(server.url("/a.mp4"), assetOf(2'000'000), destination, nullptr, {}, *session);
    });
    ASSERT_TRUE(server.waitForHeld(1));
    // Waits, up to 4000 × 5 ms = 20 s, for the partial file to appear, so some body bytes are on
    // disk before the session closes.
    for (int i = 0; i < 4000 && !fs::exists(partialFile()); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    session.reset();
    // Closing the session ends the transfer with a TransferError, not platform::Cancelled.
    EXPECT_THROW(running.get(), TransferError);
    server.release();
    EXPECT_TRUE(fs::exists(resumeFile()));
    EXPECT_FALSE(fs::exists(stagedFile()));
}

class HTTPFileTransferTLSTest : public ::testing::Test {
protected:
    test::TempDir folder;
    fs::path destination = folder / "42.mp4";
    // certificates is declared before server, so it exists when the server is built from it.
    test::TestCertificates certificates{folder.path()};
    test::LoopbackServer server{certificates};
};

TEST_F(HTTPFileTransferTLSTest, PeerAndHostAreVerified) {
    const std::string body = bodyOf(50'000);
    server.serve("/a.mp4", {.body = body});

    // A session that trusts the test authority file.
    TransferSession trusting(certificates.authorityFile());
    EXPECT_EQ(files::read(HTTPFileTransfer::transfer(server.url("/a.mp4"), assetOf(50'000), destination, nullptr, {},
                                                     trusting)),
              body);
    // The staged file is removed so that the later check proves the failed transfers made none.
    fs::remove(HTTPFileTransfer::stagingURL(destination));

    // The system's authorities do not know the test authority.
    TransferSession system;
    EXPECT_THROW(HTTPFileTransfer::transfer(server.url("/a.mp4"), assetOf(50'000), destination, nullptr, {}, system),
                 TransferError);
    // The certificate names 127.0.0.1, not "localhost".
    const auto byName = *Url::parse("https://localhost:" + std::to_string(server.port()) + "/a.mp4");
    EXPECT_THROW(HTTPFileTransfer::transfer(byName, assetOf(50'000), destination, nullptr, {}, trusting), TransferError);
    EXPECT_FALSE(fs::exists(HTTPFileTransfer::stagingURL(destination)));
    // Only the trusted transfer's request reached the server; failed handshakes are not counted.
    EXPECT_EQ(server.requests().size(), 1U);
}

// An https request may use the user's proxy, but a plain redirect of it is refused
// whenever a proxy could carry it, before anything is sent.
TEST_F(HTTPFileTransferTLSTest, APlainRedirectIsRefusedWhenAProxyCouldCarryIt) {
    test::LoopbackServer proxy;
    // With http_proxy set, a plain-HTTP redirect could be carried by the proxy.
    const test::ScopedEnvironment environment("http_proxy");
    environment.set(proxy.origin());
    // The HTTPS answer redirects to plain HTTP at a non-loopback address.
    server.serve("/away", {.redirectTo = "http://192.0.2.1:9/a.mp4"});
    TransferSession trusting(certificates.authorityFile());
    try {
        HTTPFileTransfer::transfer(server.url("/away"), assetOf(100), destination, nullptr, {}, trusting);
        ADD_FAILURE() << "the redirect was followed";
    } catch (const TransferError& error) {
        EXPECT_STREQ(error.what(), "Unencrypted HTTP is allowed only to this computer.");
    }
    // The proxy was never contacted, and the server saw only the original HTTPS request.
    EXPECT_TRUE(proxy.requests().empty());
    EXPECT_EQ(server.requests().size(), 1U);
}

}  // namespace
