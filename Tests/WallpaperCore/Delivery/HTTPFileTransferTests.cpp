// The transfer's own rules, driven through its callbacks without a network: progress
// throttle, size bound, side files. The HTTP behaviour is in HTTPFileTransferIntegrationTests.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Time/Clock.hpp"
#include "Support/TempDir.hpp"
#include "WallpaperCore/Delivery/DownloadProgress.hpp"
#include "WallpaperCore/Support/Files.hpp"
#include "WallpaperCore/Delivery/HTTPFileTransfer.hpp"
#include "WallpaperCore/Delivery/TransferResumeData.hpp"

using namespace vividra;
namespace fs = std::filesystem;

namespace {

TEST(DownloadProgress, Fraction) {
    struct Case {
        std::int64_t received, expected;
        double fraction;
    };
    for (const Case& c : std::vector<Case>{{5, 0, 0.0},
                                           {5, -1, 0.0},
                                           {0, 100, 0.0},
                                           {50, 100, 0.5},
                                           {100, 100, 1.0},
                                           {150, 100, 1.0},
                                           {-10, 100, -0.1}}) {
        // The designated initializer is wrapped in parentheses because its comma would otherwise
        // split the macro's arguments. The cases pin three rules of fraction(): an expected size
        // of zero or below gives 0.0, a received count above the expected size is capped at 1.0,
        // and a negative received count is not clamped, so -10 of 100 gives -0.1.
        EXPECT_DOUBLE_EQ((DownloadProgress{.received = c.received, .expected = c.expected}.fraction()), c.fraction)
            << c.received << " of " << c.expected;
    }
}

// Each side file name is the full file name with a suffix appended, so an existing extension
// stays. A dot in a folder name is left alone, as "/d.x/42" becomes "/d.x/42.staged".
TEST(HTTPFileTransferSideFiles, ExtensionIsAppendedNotReplaced) {
    EXPECT_EQ(HTTPFileTransfer::resumeURL("/d/42.mp4"), fs::path("/d/42.mp4.resume"));
    EXPECT_EQ(HTTPFileTransfer::stagingURL("/d/42.mp4"), fs::path("/d/42.mp4.staged"));
    EXPECT_EQ(HTTPFileTransfer::partialURL("/d/42.mp4"), fs::path("/d/42.mp4.partial"));
    EXPECT_EQ(HTTPFileTransfer::resumeURL("/d/42"), fs::path("/d/42.resume"));
    EXPECT_EQ(HTTPFileTransfer::stagingURL("/d/42"), fs::path("/d/42.staged"));
    EXPECT_EQ(HTTPFileTransfer::stagingURL("/d.x/42"), fs::path("/d.x/42.staged"));
}

// Fixture that builds transfers for 42.mp4 inside a fresh temporary folder. Each progress report's
// received count is appended to reports, so a test can compare the exact sequence of reports that
// got through.
class HTTPFileTransferCallbacks : public ::testing::Test {
protected:
    // The bytes argument sets the size bound that wrote() checks. The digest is 64 characters of
    // filler. The callback captures this, so a transfer must not outlive the fixture.
    std::shared_ptr<HTTPFileTransfer> makeTransfer(std::int64_t bytes = 100) {
        return std::make_shared<HTTPFileTransfer>(
            destination, MediaAsset{.path = "assets/x.mp4", .bytes = bytes, .sha256 = std::string(64, 'a')},
            [this](const DownloadProgress& progress) { reports.push_back(progress.received); }, clock);
    }

    bool exists(const fs::path& path) const { return fs::exists(path); }

    test::TempDir folder;
    fs::path destination = folder / "42.mp4";
    // The same clock object is handed to every transfer, so advance() and setNow() in a test
    // directly control what the throttle sees.
    platform::ManualClock clock{1'000'000.0, 50.0};
    std::vector<std::int64_t> reports;
};

// Trace: 10 is sent because it is the first report. 20 comes 0.05 s later and is dropped. 30 comes
// 0.11 s after the report of 10 and is sent. 100 equals the asset size and is sent although only
// 0.01 s has passed.
TEST_F(HTTPFileTransferCallbacks, ProgressIsThrottledButNeverTheFullSize) {
    const auto transfer = makeTransfer(100);
    transfer->wrote(10, 1);  // the first report is never held back
    clock.advance(0.05);
    transfer->wrote(20, 1);  // 0.05 s later: held back
    clock.advance(0.06);
    transfer->wrote(30, 1);  // 0.11 s after the last report
    clock.advance(0.01);
    transfer->wrote(100, 1);  // the full size always goes through
    EXPECT_EQ(reports, (std::vector<std::int64_t>{10, 30, 100}));
}

// The throttle must measure the gap on the monotonic side of the clock. After the wall time is set
// to 0.0, each 0.2 s advance still lets a report through.
TEST_F(HTTPFileTransferCallbacks, WallClockSetBackDoesNotStopReports) {
    const auto transfer = makeTransfer(100);
    transfer->wrote(10, 1);
    clock.setNow(0.0);  // the wall clock jumps back; the monotonic one goes on
    clock.advance(0.2);
    transfer->wrote(20, 1);
    clock.advance(0.2);
    transfer->wrote(30, 1);
    EXPECT_EQ(reports, (std::vector<std::int64_t>{10, 20, 30}));
}

// A received count above the asset's 100 bytes is never reported. This holds even for what would
// be the first report, and even after a whole second has passed.
TEST_F(HTTPFileTransferCallbacks, BodyPastTheSizeIsNotReported) {
    const auto transfer = makeTransfer(100);
    transfer->wrote(101, 1);
    clock.advance(1.0);
    transfer->wrote(102, 1);
    EXPECT_TRUE(reports.empty());
}

// The transfer starts while a stale staged file exists. After a body with status 200 and
// completion without error, the staging file holds the new body and the partial file no longer
// exists.
TEST_F(HTTPFileTransferCallbacks, FinishedBodyReplacesAnEarlierStagingFile) {
    const auto transfer = makeTransfer();
    folder.write("42.mp4.staged", "left from an earlier run");
    const auto body = folder.write("42.mp4.partial", "new body");
    transfer->finishedDownloading(body, 200);
    transfer->completed(std::nullopt);
    EXPECT_EQ(files::read(transfer->stagingURL()), "new body");
    EXPECT_FALSE(exists(body));
}

// The resume and staging columns of the failure table, for the ways a task can end.
TEST_F(HTTPFileTransferCallbacks, SideFilesAfterCompletion) {
    // Each row starts from an old resume file. resumeAfter and resumeContent say what the resume
    // file must be after completed(), and stagedAfter says whether a staging file must exist.
    struct Case {
        const char* name;
        std::optional<long> status;  // a body delivered with this status (none: no body)
        std::optional<TransferError> error;
        bool cancelled;
        bool resumeAfter;
        std::optional<std::string> resumeContent;
        bool stagedAfter;
    };
    const TransferError lost(56, "connection lost");
    const TransferError lostWithData(56, "connection lost", std::string("new resume data"));
    // A success or a 404 body deletes the resume file. An end with neither body nor error keeps
    // the old resume file. An error carrying resume data overwrites it, while an error without
    // data deletes it. A cancel followed by an error with data still saves that data, but a cancel
    // after a 206 body leaves neither a resume nor a staging file.
    const std::vector<Case> cases = {
        {"success", 200, std::nullopt, false, false, std::nullopt, true},
        {"status 404", 404, std::nullopt, false, false, std::nullopt, false},
        {"no body, no error", std::nullopt, std::nullopt, false, true, "old resume data", false},
        {"error with resume data", std::nullopt, lostWithData, false, true, "new resume data", false},
        {"error without resume data", std::nullopt, lost, false, false, std::nullopt, false},
        {"cancelled with resume data", std::nullopt, lostWithData, true, true, "new resume data", false},
        {"cancelled after the body", 206, std::nullopt, true, false, std::nullopt, false},
    };
    // Each pass rewrites the resume file at its start and removes the staging and partial files at
    // its end, so every case begins from the same files.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto transfer = makeTransfer();
        folder.write("42.mp4.resume", "old resume data");
        if (c.cancelled) transfer->cancel();
        if (c.status) transfer->finishedDownloading(folder.write("42.mp4.partial", "body"), *c.status);
        transfer->completed(c.error);
        EXPECT_EQ(exists(transfer->resumeURL()), c.resumeAfter);
        if (c.resumeContent) {
            EXPECT_EQ(files::read(transfer->resumeURL()), *c.resumeContent);
        }
        EXPECT_EQ(exists(transfer->stagingURL()), c.stagedAfter);
        fs::remove(transfer->stagingURL());
        fs::remove(transfer->partialURL());
    }
}

// encode and decode must round-trip with either kind of validator. validator() returns the entity
// tag in the first case and the last-modified text in the second case, which has no tag.
TEST(TransferResumeData, RoundTripAndRefusals) {
    const TransferResumeData data{
        .url = "https://media.example.com/assets/a.mp4", .entityTag = "\"abc\"", .lastModified = std::nullopt, .bytes = 7};
    EXPECT_EQ(TransferResumeData::decode(data.encode()), data);
    EXPECT_EQ(data.validator(), "\"abc\"");
    const TransferResumeData dated{.url = "u", .entityTag = std::nullopt, .lastModified = "Tue, 15 Nov 1994 08:12:31 GMT", .bytes = 1};
    EXPECT_EQ(TransferResumeData::decode(dated.encode()), dated);
    EXPECT_EQ(dated.validator(), "Tue, 15 Nov 1994 08:12:31 GMT");

    // decode must return nullopt rather than throw for each of these inputs: malformed or
    // non-object JSON, a missing validator, zero bytes held, an empty address, a mistyped field, a
    // weak tag, or a CR, LF or NUL character inside a value that would be sent as a header.
    for (const char* refused : {
             "",
             "not json",
             "[]",
             R"({"url":"u","bytes":7})",                                          // no validator
             R"({"url":"u","bytes":0,"entityTag":"\"a\""})",                       // nothing held
             R"({"url":"","bytes":7,"entityTag":"\"a\""})",                        // no address
             R"({"url":"u","bytes":"7","entityTag":"\"a\""})",                     // wrong type
             R"({"url":"u","bytes":7,"entityTag":"W/\"a\""})",                     // weak tag
             R"({"url":"u","bytes":7,"entityTag":"\"a\"\r\nX-Injected: 1"})",      // header injection
             R"({"url":"u","bytes":7,"lastModified":"Tue\r\nX-Injected: 1"})",     // header injection
             R"({"url":"u","bytes":7,"entityTag":"\"a\"","lastModified":"\u0000"})",
         }) {
        EXPECT_EQ(TransferResumeData::decode(refused), std::nullopt) << refused;
    }
}

}  // namespace
