// The update check against the loopback delivery service over HTTPS, with a key pair of
// the test's own: the daily rule, the signed feed, and the decision it publishes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>

#include "Platform/Logging/Log.hpp"
#include "Skyloom/Model/AppModel.hpp"
#include "Skyloom/Model/ModelFixture.hpp"
#include "Support/App/EventLoop.hpp"
#include "Support/CatalogSamples.hpp"
#include "Support/Environment.hpp"
#include "Support/LoopbackServer.hpp"
#include "Support/SigningKey.hpp"
#include "Support/TestCertificates.hpp"
#include "WallpaperCore/Persistence/AppIdentity.hpp"
#include "WallpaperCore/Support/Base64.hpp"
#include "WallpaperCore/Support/Files.hpp"

using namespace vividra;
using vividra::test::ModelFixture;
namespace fs = std::filesystem;

namespace {

// The fixed wall-clock time, in seconds, that each fixture from makeFixture starts at; the
// recorded check time "1700000000.0" in the assertions is this value with one decimal.
constexpr double now = 1'700'000'000;

// Builds a feed that offers version 2.0; only the build and the minimum system version vary
// between tests, and the URL, size and 64-character hash stay fixed.
Json feed(std::int64_t build, const std::string& minimumSystemVersion = "14.0") {
    return Json{{"schemaVersion", 1},
                {"latest",
                 {{"version", "2.0"},
                  {"build", build},
                  {"minimumSystemVersion", minimumSystemVersion},
                  {"url", "https://media.vividra.example/Vividra-2.0.zip"},
                  {"sha256", std::string(64, 'a')},
                  {"bytes", 48'000'000}}}};
}

// True when any captured line contains the text anywhere, so a test can match a prefix or a
// fragment rather than a whole log line.
bool logged(const platform::LogCapture& log, const std::string& text) {
    const auto lines = log.lines();
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

class UpdateCheckTest : public ::testing::Test {
protected:
    UpdateCheckTest() {
        configHome.set(config.path().string());  // the system version: the platform's default, 15.0.0
        fixture = makeFixture();
    }

    // Trusts the test's own key and certificate authority, starts the clock at now, runs as build
    // 100 and points the catalogue's base URL at the loopback server; table tests make one per
    // case so each starts with an empty data folder.
    std::unique_ptr<ModelFixture> makeFixture() const {
        auto made = std::make_unique<ModelFixture>();
        made->publicKey = key.publicKey();
        made->certificateAuthorities = certificates.authorityFile();
        made->clock.setNow(now);
        made->setBundle({{"CFBundleVersion", "<string>100</string>"}});
        Json catalogue = test::sampleCatalog();
        catalogue["baseURL"] = server.origin() + "/";
        made->resources.write("media-manifest.json", json::writeCompact(catalogue));
        return made;
    }

    // Serves the feed with its signature as base64 text.
    void offer(const std::string& body) {
        // The signature is taken over the exact body bytes, so a body padded with spaces still
        // carries a valid signature.
        server.serve("/v1/appcast.json", {.body = body});
        server.serve("/v1/appcast.json.sig", {.body = base64::encode(key.sign(body))});
    }
    void offer(const Json& document) { offer(json::writeCompact(document)); }

    // Counts only requests for the feed, not its signature, over the server's whole life; tests
    // that share the server across cases subtract a count taken before.
    std::size_t feedRequests() const { return server.requests("/v1/appcast.json").size(); }
    // Returns the recorded time of the last check, or nullopt when reading throws, which tests use
    // to show that no check was recorded.
    std::optional<std::string> lastCheck(const ModelFixture& owner) const {
        try {
            return files::read(owner.data / "update-check");
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }

    // Members are built in this order: the certificates go into folder, the server serves with
    // those certificates, and all exist before the constructor body makes the fixture.
    test::TempDir folder;
    test::TempDir config;
    test::ScopedEnvironment configHome{"XDG_CONFIG_HOME"};
    test::TestCertificates certificates{folder.path()};
    test::LoopbackServer server{certificates};
    test::SigningKey key;
    std::unique_ptr<ModelFixture> fixture;
};

}  // namespace

TEST_F(UpdateCheckTest, ANewerBuildIsPublishedAndASecondCheckWithinADayAsksNothing) {
    offer(feed(200));
    // makeModel returns only once the start-up tasks have ended, so the first check and its record
    // are already done here.
    const auto model = fixture->makeModel();  // the start-up task checks once

    ASSERT_TRUE(model->availableUpdate());
    EXPECT_EQ(model->availableUpdate()->version, "2.0");
    EXPECT_EQ(lastCheck(*fixture), "1700000000.0");
    EXPECT_EQ(server.requests("/v1/appcast.json").front().header("User-Agent"), AppIdentity::userAgent());
    EXPECT_FALSE(server.requests("/v1/appcast.json.sig").front().header("User-Agent"));

    // At the same instant as the start-up check, this asks nothing; after 86,400 seconds, exactly
    // one day, it still asks nothing, so the rule needs strictly more than a day, and 86,400.5
    // seconds later it asks.
    test::await(model->checkForUpdate(false));
    fixture->clock.advance(86'400);
    test::await(model->checkForUpdate(false));
    EXPECT_EQ(feedRequests(), 1u) << "a check within a day asks again";
    fixture->clock.advance(0.5);
    test::await(model->checkForUpdate(false));
    EXPECT_EQ(feedRequests(), 2u);
    test::await(model->checkForUpdate(true));
    EXPECT_EQ(feedRequests(), 3u) << "a forced check ignores the day";
    EXPECT_EQ(lastCheck(*fixture), "1700086400.5");
}

// The stored time of the last check, as the daily rule reads it.
TEST_F(UpdateCheckTest, OnlyARecentTimeInFullHoldsTheCheckBack) {
    offer(feed(200));
    const struct {
        const char* stored;
        bool checks;
    } cases[] = {
        {"1699913600.0", false},    // exactly a day ago
        {"1699913599.9", true},     // a little more
        {"1699999999.0\n", true},   // a line end: not a number in full
        {" 1699999999.0", true},
        {"1800000000.0", true},     // ahead of now: a clock that was set ahead
        {"nan", true},
        {"soon", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        const auto owner = makeFixture();
        owner->data.write("update-check", c.stored);
        const std::size_t before = feedRequests();
        const auto model = owner->makeModel();
        EXPECT_EQ(feedRequests() - before, c.checks ? 1u : 0u);
        // A held-back check leaves the stored text as it was; a check overwrites it with now.
        EXPECT_EQ(lastCheck(*owner), c.checks ? "1700000000.0" : c.stored);
    }
}

TEST_F(UpdateCheckTest, AReviewBuildNeitherChecksNorRecords) {
    offer(feed(200));
    // The preview flag in the bundle suppresses even a forced check: no request is made and no
    // time is recorded.
    fixture->setBundle({{"SkyloomPreviewMode", "<true/>"}, {"CFBundleVersion", "<string>100</string>"}});
    const auto model = fixture->makeModel();
    test::await(model->checkForUpdate(true));
    EXPECT_EQ(feedRequests(), 0u);
    EXPECT_FALSE(lastCheck(*fixture));
}

TEST_F(UpdateCheckTest, AFeedOverSixtyFourKilobytesIsNotProcessed) {
    const std::string compact = json::writeCompact(feed(200));
    // 65,536 bytes is exactly 64 KiB and is accepted; at one byte more the feed is refused before
    // its signature is fetched.
    for (const std::size_t size : {65'536u, 65'537u}) {
        SCOPED_TRACE(size);
        const auto owner = makeFixture();
        // Trailing spaces do not change the parsed JSON, so size is the only difference between
        // the two cases.
        offer(compact + std::string(size - compact.size(), ' '));
        const std::size_t signatures = server.requests("/v1/appcast.json.sig").size();
        const auto model = owner->makeModel();
        EXPECT_EQ(model->availableUpdate().has_value(), size == 65'536u);
        EXPECT_EQ(server.requests("/v1/appcast.json.sig").size() - signatures, size == 65'536u ? 1u : 0u);
        EXPECT_TRUE(lastCheck(*owner)) << "the day's check is recorded first";
    }
}

TEST_F(UpdateCheckTest, AMissingSignatureEndsTheCheckSilently) {
    // Only the feed is served, so the signature request fails and the check ends without an update
    // or a failure line in the log.
    server.serve("/v1/appcast.json", {.body = json::writeCompact(feed(200))});
    platform::LogCapture log;
    const auto model = fixture->makeModel();
    EXPECT_EQ(feedRequests(), 1u);
    EXPECT_FALSE(model->availableUpdate());
    EXPECT_FALSE(logged(log, "update check failed"));

    // A signature of another key is refused, and said so in the log.
    const test::SigningKey other;
    const std::string body = json::writeCompact(feed(200));
    // The signature is valid in form but made with another key, so verification refuses it and the
    // forced check logs the failure.
    server.serve("/v1/appcast.json.sig", {.body = base64::encode(other.sign(body))});
    test::await(model->checkForUpdate(true));
    EXPECT_FALSE(model->availableUpdate());
    EXPECT_TRUE(logged(log, "App notice update check failed: "));
}

TEST_F(UpdateCheckTest, TheDecisionFollowsTheRunningBuildAndTheSystem) {
    // An equal build publishes nothing; a running build that is not a whole number counts as 0;
    // "+150" reads as 150, so 151 is newer; a newer build needing 16.0 on the default system
    // 15.0.0 is logged but not published.
    const struct {
        const char* runningBuild;
        std::int64_t offeredBuild;
        const char* minimumSystem;
        bool published;
        const char* logLine;
    } cases[] = {
        {"100", 100, "14.0", false, nullptr},
        {"1.2", 1, "14.0", true, "update available: 2.0"},  // not a whole number: build 0
        {"+150", 151, "14.0", true, "update available: 2.0"},
        {"100", 200, "16.0", false, "update 2.0 needs macOS 16.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.runningBuild);
        const auto owner = makeFixture();
        owner->setBundle({{"CFBundleVersion", std::string("<string>") + c.runningBuild + "</string>"}});
        offer(feed(c.offeredBuild, c.minimumSystem));
        platform::LogCapture log;
        const auto model = owner->makeModel();
        EXPECT_EQ(model->availableUpdate().has_value(), c.published);
        // Cases without a log line make no claim about the log.
        if (c.logLine) EXPECT_TRUE(logged(log, c.logLine));
    }
}
