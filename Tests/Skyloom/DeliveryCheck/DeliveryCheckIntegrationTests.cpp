// The delivery check's frame, origin and preview records, run in process against a
// loopback HTTPS delivery service: the whole road passing, then one fault at a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "Skyloom/DeliveryCheck/DeliveryCheckFixture.hpp"
#include "Skyloom/DeliveryCheck/DeliverySelfCheck.hpp"
#include "Media/MediaFailure.hpp"
#include "Media/PlayabilityProbe.hpp"
#include "Support/PlantedEntries.hpp"
#include "WallpaperCore/Delivery/DeliveryError.hpp"

using namespace vividra;
using test::DeliveryCheckFixture;
namespace fs = std::filesystem;

namespace {

// Returns at most `count` leading names; `min` clamps the end, so a 7-name report asked for 10
// yields those 7 rather than reading past the end.
std::vector<std::string> firstNames(const std::vector<std::string>& names, std::size_t count) {
    return {names.begin(), names.begin() + static_cast<std::ptrdiff_t>(std::min(count, names.size()))};
}

}  // namespace

TEST(DeliveryCheckFrame, AColdWallpaperPassesTheOriginAndPreviewChecksAndPrintsItsFile) {
    DeliveryCheckFixture fixture;
    const auto model = fixture.makeModel();
    // The overall result is ignored: this test judges only the first ten records, the origin and
    // preview half.
    fixture.check(*model);

    const auto records = fixture.records();
    // The assertion stops the test before the first ten records are indexed if the report is
    // shorter.
    ASSERT_GE(records.size(), 10u) << fixture.printed;
    EXPECT_EQ(firstNames(fixture.names(), 10), test::originAndPreviewNames());
    for (std::size_t index = 0; index < 10; ++index) {
        EXPECT_TRUE(records[index].pass) << records[index].name << ": " << records[index].detail;
    }
    // The stream record's detail is the full address: the server's origin, a slash, then the
    // preview's catalogue path.
    EXPECT_EQ(fixture.recordNamed("preview-streams-from-owned-origin").detail,
              fixture.server.origin() + "/" + fixture.assets.preview->path);
    // Cached previews go under `Cache/Previews` in the data folder, named by the preview's
    // filename.
    const fs::path previews = fixture.data / "Cache/Previews";
    EXPECT_EQ(fixture.recordNamed("cached-preview-preferred-over-stream").detail,
              (previews / fixture.assets.preview->filename()).string());
    // The report: the file's text, then one line feed; keys sorted, records in run order.
    EXPECT_EQ(fixture.printed, test::readBytes(fixture.data / "delivery-check.json") + "\n");
    // Sorted top-level keys put "checks" before "failed" before "passed"; inside a record,
    // "detail" comes before "name".
    EXPECT_LT(fixture.printed.find("\"checks\""), fixture.printed.find("\"failed\""));
    EXPECT_LT(fixture.printed.find("\"failed\""), fixture.printed.find("\"passed\""));
    EXPECT_LT(fixture.printed.find("\"detail\""), fixture.printed.find("\"name\""));
    const Json report = json::parse(fixture.printed);
    // The report has exactly three top-level keys, and its pass and fail counts add up to the
    // number of records.
    EXPECT_EQ(report.size(), 3u);
    EXPECT_EQ(report.at("passed").get<std::size_t>() + report.at("failed").get<std::size_t>(), records.size());
}

TEST(DeliveryCheckFrame, AWallpaperTheModelDoesNotKnowEndsOnTheInvalidCatalogueAlone) {
    // "999" is not among the catalogue's ids 101, 201, 202 and 203, and the empty id matches none
    // either. Each id gets a fresh fixture.
    for (const std::string id : {"999", ""}) {
        DeliveryCheckFixture fixture;
        fixture.options.wallpaperID = id;
        const auto model = fixture.makeModel();
        EXPECT_FALSE(fixture.check(*model));
        // Comparing parsed JSON makes key order and spacing irrelevant. The whole report must be
        // the single failed `delivery-integration` record.
        EXPECT_EQ(json::parse(fixture.printed),
                  json::parse(R"({"checks":[{"detail":"The wallpaper catalog is invalid. The last working catalog )"
                              R"(has been kept.","name":"delivery-integration","pass":false}],"failed":1,"passed":0})"))
            << "id " << id;
    }
}

TEST(DeliveryCheckFrame, AReportThatCannotBeWrittenIsStillPrinted) {
    DeliveryCheckFixture fixture;
    // An unknown id ends the run after one record, so only the report write is exercised.
    fixture.options.wallpaperID = "999";
    // A folder where the file would go: the plain write fails.
    fs::create_directories(fixture.data / "delivery-check.json");
    const auto model = fixture.makeModel();
    // The write fails, yet the check still returns false with its record printed, and the folder
    // in the file's place is left as it was.
    EXPECT_FALSE(fixture.check(*model));
    EXPECT_EQ(fixture.names(), std::vector<std::string>{"delivery-integration"});
    EXPECT_TRUE(fs::is_directory(fixture.data / "delivery-check.json"));
}

TEST(DeliveryCheckFrame, AnEntryAtTheReportsNameIsReplacedNeverWrittenThroughOrWaitedOn) {
    // Each planted kind gets a fresh fixture; `SCOPED_TRACE` names the kind in any failure.
    for (const test::Planted kind : test::everyPlanted) {
        SCOPED_TRACE(test::describe(kind));
        DeliveryCheckFixture fixture;
        fixture.options.wallpaperID = "999";
        test::PlantedEntries planted;
        planted.plant(fixture.data / "delivery-check.json", kind);
        const auto model = fixture.makeModel();
        EXPECT_FALSE(fixture.check(*model));
        EXPECT_EQ(fixture.names(), std::vector<std::string>{"delivery-integration"});
        // Whatever lies outside the data tree must match its state before the run, and the run
        // must not have blocked on the planted entry.
        EXPECT_EQ(planted.outsideTree(), planted.outsideBefore());
        EXPECT_FALSE(planted.waitedOn());
        // A folder cannot be replaced, so it stays. Any other kind must give way to a plain file
        // holding exactly the printed report minus its final line feed.
        if (kind == test::Planted::folder) {
            EXPECT_TRUE(fs::is_directory(fixture.data / "delivery-check.json"));
        } else {
            ASSERT_TRUE(test::isPlainFile(fixture.data / "delivery-check.json"));
            EXPECT_EQ(fixture.printed, test::readBytes(fixture.data / "delivery-check.json") + "\n");
        }
    }
}

TEST(DeliveryCheckFrame, TheDataFolderIsMadeWithItsParentsForTheReport) {
    DeliveryCheckFixture fixture;
    fixture.options.wallpaperID = "999";
    const auto model = fixture.makeModel();
    // The data folder is removed after the model exists but before the check; the report file
    // appearing afterwards shows the folder was made again.
    fs::remove_all(fixture.data.path());
    EXPECT_FALSE(fixture.check(*model));
    EXPECT_EQ(fixture.printed, test::readBytes(fixture.data / "delivery-check.json") + "\n");
}

TEST(DeliveryCheckOrigin, ABaseURLOnAnotherHostFailsOnlyTheOwnedOrigin) {
    DeliveryCheckFixture fixture;
    // The catalogue's base is the loopback origin, so a different owned host fails `owned-origin`
    // while the poster, preview and cache checks still pass.
    fixture.options.ownedDeliveryHost = "media.vividra.example";
    const auto model = fixture.makeModel();
    EXPECT_FALSE(fixture.check(*model));
    EXPECT_FALSE(fixture.recordNamed("owned-origin").pass);
    EXPECT_TRUE(fixture.recordNamed("poster-comes-from-owned-origin").pass);
    EXPECT_TRUE(fixture.recordNamed("preview-streams-from-owned-origin").pass);
    EXPECT_TRUE(fixture.recordNamed("cached-preview-trusted-without-rehash").pass);
}

TEST(DeliveryCheckOrigin, APosterWhoseBytesDoNotMatchEndsTheRunAfterThePosterOrigin) {
    DeliveryCheckFixture fixture;
    // The fake poster has `bytes` characters, all 'x'. Its size matches the catalogue's but its
    // content does not, so the run ends with the integrity error.
    fixture.server.serve("/" + fixture.assets.poster.path,
                         {.body = std::string(fixture.assets.poster.bytes, 'x')});
    const auto model = fixture.makeModel();
    EXPECT_FALSE(fixture.check(*model));
    // The three names are `owned-origin`, `cold-original-not-bundled` and
    // `poster-comes-from-owned-origin`; `delivery-integration` is then the closing record.
    auto expected = firstNames(test::originAndPreviewNames(), 3);
    expected.push_back("delivery-integration");
    EXPECT_EQ(fixture.names(), expected);
    EXPECT_EQ(fixture.records().back().detail, DeliveryError::integrity().what());
}

TEST(DeliveryCheckOrigin, AnOriginalAlreadyInTheResourcesFailsBothColdChecksAndTheRunGoesOn) {
    DeliveryCheckFixture fixture;
    // An original placed under `Seed/101.mp4` in the resources fails both checks about the
    // original not being local, but the run continues through the later cache checks.
    fixture.resources.write("Seed/101.mp4", test::deliveryMedia().original);
    const auto model = fixture.makeModel();
    EXPECT_FALSE(fixture.check(*model));
    EXPECT_FALSE(fixture.recordNamed("cold-original-not-bundled").pass);
    EXPECT_FALSE(fixture.recordNamed("preview-does-not-download-master").pass);
    EXPECT_TRUE(fixture.recordNamed("cached-preview-trusted-without-rehash").pass);
}

TEST(DeliveryCheckOrigin, APosterAmongTheResourcesIsNoCatalogueAddress) {
    DeliveryCheckFixture fixture;
    // A local poster under `Posters/101.jpg` fails the poster-origin check, which is
    // `records()[2]`. The run then ends with the unavailable error.
    fixture.resources.write("Posters/101.jpg", test::deliveryMedia().poster);
    const auto model = fixture.makeModel();
    EXPECT_FALSE(fixture.check(*model));
    EXPECT_EQ(fixture.names(), (std::vector<std::string>{"owned-origin", "cold-original-not-bundled",
                                                          "poster-comes-from-owned-origin", "delivery-integration"}));
    EXPECT_FALSE(fixture.records()[2].pass);
    EXPECT_EQ(fixture.records().back().detail, DeliveryError::unavailable().what());
}

TEST(DeliveryCheckPreview, WithoutAPreviewTheStreamCheckFailsWithItsAddressAndNoCacheChecksRun) {
    DeliveryCheckFixture fixture;
    // The preview is dropped and the catalogue rewritten. The constructor had already written one
    // that still named the preview, so the rewrite must come after `reset()`.
    fixture.assets.preview.reset();
    fixture.writeCatalogue();
    const auto model = fixture.makeModel();
    EXPECT_FALSE(fixture.check(*model));
    const auto streams = fixture.recordNamed("preview-streams-from-owned-origin");
    EXPECT_FALSE(streams.pass);
    EXPECT_FALSE(streams.detail.empty());
    const auto names = fixture.names();
    // The first seven records are still made in order, and none of the three checks that need a
    // cached preview appears.
    EXPECT_EQ(firstNames(names, 7), firstNames(test::originAndPreviewNames(), 7));
    for (const char* absent : {"downloaded-preview-byte-integrity", "cached-preview-preferred-over-stream",
                               "cached-preview-trusted-without-rehash"}) {
        EXPECT_EQ(std::count(names.begin(), names.end(), absent), 0) << absent;
    }
}

TEST(DeliveryCheckPreview, AnAudioOnlyPreviewIsNotPlayableAndTheRunGoesOn) {
    DeliveryCheckFixture fixture;
    const std::string& audio = test::deliveryMedia().audioOnly;
    // The audio-only file replaces the preview in the fixture, on the server and in the rewritten
    // catalogue.
    fixture.assets.preview = test::assetFor(audio);
    fixture.server.serve("/" + fixture.assets.preview->path, {.body = audio});
    fixture.writeCatalogue();
    const auto model = fixture.makeModel();
    EXPECT_FALSE(fixture.check(*model));
    EXPECT_FALSE(fixture.recordNamed("preview-stream-is-playable").pass);
    // The download still verifies; the file then does not open as a video.
    EXPECT_TRUE(fixture.recordNamed("downloaded-preview-byte-integrity").pass);
    EXPECT_EQ(fixture.records().back().name, "delivery-integration");
    // The playability check fails, and the run's closing record carries the no-video-track failure
    // text.
    EXPECT_EQ(fixture.records().back().detail, mediaFailureText::noVideoTrack);
}

TEST(DeliveryCheckPreview, AStreamThatDoesNotLoadEndsTheRun) {
    struct Case {
        const char* name;
        test::LoopbackServer::Resource resource;
        std::string detailStart;
    };
    // Three faults: a 404, 4000 bytes that are no media, and a real preview held back after 0
    // bytes. The first two fail to open; the held one runs into the probe's timeout.
    const std::vector<Case> cases = {
        {"missing", {.body = "gone", .status = 404}, playabilityProbe::failureText::notOpened},
        {"no media", {.body = std::string(4000, 'z')}, playabilityProbe::failureText::notOpened},
        {"stalled", {.body = test::deliveryMedia().preview, .holdAfter = 0}, playabilityProbe::failureText::timedOut},
    };
    for (const Case& testCase : cases) {
        DeliveryCheckFixture fixture;
        // A one-second probe timeout keeps the stalled case short.
        fixture.options.probeTimeout = std::chrono::seconds(1);
        fixture.server.serve("/" + fixture.assets.preview->path, testCase.resource);
        const auto model = fixture.makeModel();
        EXPECT_FALSE(fixture.check(*model));
        // The run gets through the first six records, and no `preview-stream-is-playable` record
        // is made. The closing `delivery-integration` record carries the probe's text.
        auto expected = firstNames(test::originAndPreviewNames(), 6);
        expected.push_back("delivery-integration");
        EXPECT_EQ(fixture.names(), expected) << testCase.name;
        // Only the start of the detail is fixed; text may follow the probe's failure prefix.
        EXPECT_TRUE(fixture.records().back().detail.starts_with(testCase.detailStart))
            << testCase.name << ": " << fixture.records().back().detail;
    }
}

TEST(DeliveryCheckPreview, AStreamWhoseAuthorityIsNotTrustedDoesNotLoad) {
    DeliveryCheckFixture fixture;
    const auto model = fixture.makeModel();
    // The probe trusts only the authority it is given.
    const test::TempDir elsewhere;
    // A second authority made in a separate folder did not sign the loopback server's certificate.
    const test::TestCertificates stranger(elsewhere.path());
    playabilityProbe::Options probe{.certificateAuthorities = stranger.authorityFile(),
                                    .timeout = std::chrono::seconds(30)};
    const std::string address = fixture.server.origin() + "/" + fixture.assets.preview->path;
    try {
        playabilityProbe::isPlayable(address, probe);
        // Reaching this line means `isPlayable` returned instead of throwing under the stranger's
        // authority.
        ADD_FAILURE() << "an untrusted server was believed";
    } catch (const MediaFailure& failure) {
        EXPECT_TRUE(std::string(failure.what()).starts_with(playabilityProbe::failureText::notOpened));
    }
    // With the fixture's own authority, the same address loads.
    probe.certificateAuthorities = fixture.certificates.authorityFile();
    EXPECT_TRUE(playabilityProbe::isPlayable(address, probe));
}
