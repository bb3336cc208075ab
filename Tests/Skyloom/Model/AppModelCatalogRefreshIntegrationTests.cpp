// The online catalogue refresh against the loopback delivery service over HTTPS, with a
// key pair of the test's own: the conditional request, the signature, the trust
// decision, the cache of body, signature and tag, and the switch to the new catalogue.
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
#include "Support/LoopbackServer.hpp"
#include "Support/SigningKey.hpp"
#include "Support/TestCertificates.hpp"
#include "WallpaperCore/Diagnostics/PerformanceRecorder.hpp"
#include "WallpaperCore/Persistence/AppIdentity.hpp"
#include "WallpaperCore/Support/Base64.hpp"
#include "WallpaperCore/Support/Files.hpp"

using namespace vividra;
using vividra::test::ModelFixture;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies the bytes one for one into a string, so a raw signature can be compared with a cached
// file's text or written as one.
std::string text(const Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

class CatalogRefreshTest : public ::testing::Test {
protected:
    // Both must be in place before `start` creates the model. With them the model trusts
    // catalogues signed by `key` and accepts the loopback server's HTTPS certificate.
    CatalogRefreshTest() {
        fixture.publicKey = key.publicKey();
        fixture.certificateAuthorities = certificates.authorityFile();
    }

    // The signed sample catalogue on the loopback origin with `sequence`.
    Json signedCatalog(std::int64_t sequence) const {
        Json document = test::sampleCatalog();
        // Pointing `baseURL` at the loopback origin makes the offered catalogue come from the
        // origin the model holds. Without it the "another origin" refusal would apply.
        document["baseURL"] = origin();
        // The model compares sequences between the held and the offered catalogue: shipped 5 and
        // offered 4 is refused as a rollback, while shipped 1 and offered 2 is accepted.
        document["sequence"] = sequence;
        return document;
    }
    Json unsignedCatalog(const std::string& baseURL) const {
        Json document = test::sampleUnsignedCatalog();
        document["baseURL"] = baseURL;
        return document;
    }
    std::string origin() const { return server.origin() + "/"; }

    // The catalogue among the resources, then the model, whose start-up task refreshes once.
    void start(const Json& shipped) {
        // The shipped catalogue must be among the resources before `makeModel`, because the model
        // reads it at creation and its start-up refresh is checked against it.
        fixture.resources.write("media-manifest.json", json::writeCompact(shipped));
        model = fixture.makeModel();
    }

    // Serves `body` as the catalogue, with its signature body when given.
    void offer(const std::string& body, std::optional<std::string> signatureBody,
               std::optional<std::string> entityTag = "\"v2\"") {
        // The tag defaults to "\"v2\"". When `signatureBody` is empty the signature path is not
        // served at all, which is how a catalogue without a signature is offered.
        server.serve("/v1/catalog.json", {.body = body, .entityTag = std::move(entityTag)});
        if (signatureBody) server.serve("/v1/catalog.json.sig", {.body = *signatureBody});
    }
    // Serves a signed catalogue with its signature as base64 text.
    std::string offerSigned(const Json& document) {
        const std::string body = json::writeCompact(document);
        // The trailing newline checks that base64 text with a line end is accepted. The cache then
        // holds the decoded raw bytes, as the first test expects.
        offer(body, base64::encode(key.sign(body)) + "\n");
        return body;
    }

    std::optional<std::string> cached(std::string_view name) const {
        // A missing or unreadable file turns into `nullopt`, so `EXPECT_FALSE(cached(...))`
        // asserts that the model removed or never wrote that cache file.
        try {
            return files::read(fixture.data / name);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    std::vector<test::RecordedRequest> catalogueRequests() const { return server.requests("/v1/catalog.json"); }
    static PerformanceSample lastRefreshSpan() {
        // The recorder is shared across tests and only grows, so `back()` is the newest span. The
        // caller must have triggered at least one refresh, or `back()` has nothing to return.
        return PerformanceRecorder::shared().samples(PerformanceSpan::catalogRefresh).back();
    }

    // Declaration order matters: the certificates are written into `folder`, and the server is
    // built from them. `model` is last, so it is destroyed first, while the server and fixture it
    // uses still exist.
    test::TempDir folder;
    test::TestCertificates certificates{folder.path()};
    test::LoopbackServer server{certificates};
    test::SigningKey key;
    ModelFixture fixture;
    std::unique_ptr<AppModel> model;
};

}  // namespace

TEST_F(CatalogRefreshTest, AnAcceptedCatalogueIsCachedAndInstalledAndTheNextRefreshIsConditional) {
    Json offered = signedCatalog(2);
    offered["wallpapers"][0]["title"] = "Dunes at Dawn";
    const std::string body = offerSigned(offered);
    // A download whose id is absent from the new catalogue, so installing the new catalogue must
    // delete it.
    fixture.data.write("Downloads/99.mp4", "a retired wallpaper's original");
    // Shipped sequence 1, offered 2: the start-up refresh sees a newer signed catalogue and
    // accepts it.
    start(signedCatalog(1));

    EXPECT_EQ(cached("media-manifest.json"), body);
    // The signature was served as base64, but the cache keeps the decoded bytes.
    EXPECT_EQ(cached("media-manifest.sig"), text(key.sign(body))) << "the raw signature bytes";
    EXPECT_EQ(cached("media-manifest.etag"), "\"v2\"");
    ASSERT_TRUE(model->deliveryManifest());
    EXPECT_EQ(model->deliveryManifest()->sequence, 2);
    EXPECT_EQ(model->catalog().front().title, "Dunes at Dawn");
    EXPECT_EQ(model->wallpaper("101")->title, "Dunes at Dawn") << "the derived lists follow";
    EXPECT_EQ(test::await(model->media().manifest()), model->deliveryManifest());
    EXPECT_FALSE(fs::exists(fixture.data / "Downloads/99.mp4")) << "retired originals are discarded";
    EXPECT_TRUE(model->refreshedCatalog());
    EXPECT_TRUE(lastRefreshSpan().succeeded);
    EXPECT_EQ(lastRefreshSpan().bytes, static_cast<std::int64_t>(body.size()));
    EXPECT_EQ(catalogueRequests().front().header("User-Agent"), AppIdentity::userAgent());
    // The first launch has no cached tag, so its request is unconditional.
    EXPECT_FALSE(catalogueRequests().front().header("If-None-Match"));

    // The server answers the matching tag with 304, so the refresh stops before fetching the
    // signature and records 0 bytes.
    test::await(model->refreshCatalog());
    ASSERT_EQ(catalogueRequests().size(), 2u);
    EXPECT_EQ(catalogueRequests().back().header("If-None-Match"), "\"v2\"");
    EXPECT_EQ(server.requests("/v1/catalog.json.sig").size(), 1u) << "a 304 ends the refresh";
    EXPECT_EQ(cached("media-manifest.json"), body);
    EXPECT_EQ(model->deliveryManifest()->sequence, 2);
    EXPECT_TRUE(model->refreshedCatalog());
    EXPECT_EQ(lastRefreshSpan().bytes, 0);

    // The next launch starts with the cached catalogue and asks conditionally.
    const auto next = fixture.makeModel();
    EXPECT_EQ(next->deliveryManifest()->sequence, 2);
    EXPECT_EQ(catalogueRequests().back().header("If-None-Match"), "\"v2\"");
}

TEST_F(CatalogRefreshTest, RefusedCataloguesLeaveTheHeldOneAndTheCacheAlone) {
    const test::SigningKey otherKey;
    struct Case {
        const char* name;
        Json shipped;
        Json offered;
        bool signedByTest;
    };
    const std::string elsewhere = "https://elsewhere.example/";
    // Each case is refused for a different reason: signed then unsigned, sequence 5 then 4, a
    // different `baseURL`, and a signature from a key the model does not trust.
    const std::vector<Case> cases{
        {"unsigned after a signed one", signedCatalog(1), unsignedCatalog(origin()), false},
        {"rolled back", signedCatalog(5), signedCatalog(4), true},
        {"another origin", unsignedCatalog(origin()), unsignedCatalog(elsewhere), false},
        {"another key", signedCatalog(1), signedCatalog(2), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case's model is released before its data folder is wiped, so nothing it
        // holds can write into the fresh folder.
        model.reset();
        const std::string body = json::writeCompact(c.offered);
        offer(body, base64::encode(c.signedByTest ? key.sign(body) : otherKey.sign(body)));
        // Capture starts before `start`, because the failure is logged during the model's start-up
        // refresh.
        platform::LogCapture log;
        // Wiping the data folder removes any cache a previous case left. The absence checks below
        // then show that this case wrote nothing.
        fs::remove_all(fixture.data.path());
        fs::create_directories(fixture.data.path());
        start(c.shipped);
        const auto held = MediaManifest::fromJson(c.shipped);
        // The model still holds exactly the shipped catalogue.
        EXPECT_EQ(model->deliveryManifest(), held);
        EXPECT_FALSE(model->refreshedCatalog());
        EXPECT_FALSE(lastRefreshSpan().succeeded);
        for (const char* name : {"media-manifest.json", "media-manifest.sig", "media-manifest.etag"}) {
            EXPECT_FALSE(cached(name)) << name;
        }
        bool logged = false;
        for (const std::string& line : log.lines()) {
            logged = logged || line.find("Delivery notice catalog refresh failed: ") != std::string::npos;
        }
        EXPECT_TRUE(logged);
    }
}

TEST_F(CatalogRefreshTest, AnUnsignedCatalogueFromTheHeldOriginReplacesTheCachedSignatureAndTag) {
    // A cache of the shipped catalogue's own origin, as an earlier refresh left it.
    fixture.data.write("media-manifest.sig", "an earlier signature");
    fixture.data.write("media-manifest.etag", "\"v1\"");
    Json offered = unsignedCatalog(origin());
    offered["version"] = "2025.5";
    const std::string body = json::writeCompact(offered);
    // Serves neither a signature nor an entity tag.
    offer(body, std::nullopt, std::nullopt);  // no signature, no entity tag
    start(unsignedCatalog(origin()));

    EXPECT_EQ(model->deliveryManifest()->version, "2025.5");
    EXPECT_EQ(cached("media-manifest.json"), body);
    // An unsigned catalogue accepted from the held origin removes the stale signature and tag
    // rather than keeping them beside a body they do not belong to.
    EXPECT_FALSE(cached("media-manifest.sig"));
    EXPECT_FALSE(cached("media-manifest.etag"));
}

// The tag sent with the request: only for the cached document the model holds, trimmed,
// and never one holding a control character.
TEST_F(CatalogRefreshTest, TheStoredTagIsSentOnlyWhenItIsUsable) {
    // Surrounding whitespace is trimmed. Text that is only whitespace, or that contains a control
    // character (including a CR LF that would start another header), sends no tag.
    const struct {
        const char* stored;
        std::optional<std::string> sent;
    } cases[] = {
        {"\"v2\"", "\"v2\""},
        {" \"v2\"\n", "\"v2\""},
        {" \n\t", std::nullopt},
        {"\"v2\x01\"", std::nullopt},
        {"\"v2\"\r\nX-Injected: 1", std::nullopt},
    };
    const std::string cachedBody = json::writeCompact(signedCatalog(2));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        model.reset();
        // The cached body (sequence 2) carries a valid signature and is newer than the shipped one
        // (sequence 1), so the model holds it and may send its tag.
        fixture.data.write("media-manifest.json", cachedBody);
        fixture.data.write("media-manifest.sig", text(key.sign(cachedBody)));
        fixture.data.write("media-manifest.etag", c.stored);
        start(signedCatalog(1));
        ASSERT_EQ(model->deliveryManifest()->sequence, 2) << "the cached copy is held";
        // `back()` is the request of the model just started; earlier iterations' requests stay in
        // the server's log.
        EXPECT_EQ(catalogueRequests().back().header("If-None-Match"), c.sent);
    }
}

TEST_F(CatalogRefreshTest, NoTagIsSentWithoutItsDocumentOrForADocumentTheLoaderRefused) {
    // A tag with no cached catalogue beside it.
    fixture.data.write("media-manifest.etag", "\"v2\"");
    start(signedCatalog(1));
    EXPECT_FALSE(catalogueRequests().back().header("If-None-Match")) << "no cached document";

    // A cached document whose signature does not verify is not the one held: its tag
    // goes, so that it cannot keep later refreshes at a 304.
    model.reset();
    const std::string cachedBody = json::writeCompact(signedCatalog(2));
    fixture.data.write("media-manifest.json", cachedBody);
    // 64 bytes that do not verify, so the loader rejects the cached body and falls back to shipped
    // sequence 1.
    fixture.data.write("media-manifest.sig", std::string(64, 'x'));
    start(signedCatalog(1));
    EXPECT_EQ(model->deliveryManifest()->sequence, 1);
    EXPECT_FALSE(catalogueRequests().back().header("If-None-Match"));
    EXPECT_FALSE(cached("media-manifest.etag"));
}

TEST_F(CatalogRefreshTest, ABodyOfTwentyMillionBytesIsDroppedBeforeTheSignatureIsAsked) {
    // 19,999,999 bytes is still read in full and reaches the signature request; 20,000,000 is
    // refused before it.
    for (const std::size_t size : {19'999'999u, 20'000'000u}) {
        model.reset();
        // The signature never verifies, so both sizes fail. The test only checks whether the
        // signature was requested.
        offer(std::string(size, ' '), base64::encode(Bytes(64, 1)));
        // The server's request log accumulates over iterations, so only the difference belongs to
        // this one.
        const std::size_t signaturesBefore = server.requests("/v1/catalog.json.sig").size();
        start(signedCatalog(1));
        EXPECT_EQ(server.requests("/v1/catalog.json.sig").size() - signaturesBefore, size < 20'000'000 ? 1u : 0u)
            << size;
        EXPECT_FALSE(lastRefreshSpan().succeeded);
        // At least 19,999,999 bytes are recorded in both cases: the larger body is counted up to
        // the point it was dropped.
        EXPECT_GE(*lastRefreshSpan().bytes, 19'999'999);
    }
}

TEST_F(CatalogRefreshTest, ARawSignatureIsUsedAndAMissingOneRefusesASignedCatalogue) {
    const std::string body = json::writeCompact(signedCatalog(2));
    // The signature is served as raw bytes, not base64; both encodings are accepted.
    offer(body, text(key.sign(body)));
    start(signedCatalog(1));
    EXPECT_EQ(model->deliveryManifest()->sequence, 2) << "64 raw bytes";

    model.reset();
    fs::remove_all(fixture.data.path());
    fs::create_directories(fixture.data.path());
    // The signed catalogue from the first half is still served, but its signature now answers 404,
    // so the refresh fails and nothing is cached.
    server.serve("/v1/catalog.json.sig", {.status = 404});
    platform::LogCapture log;
    start(signedCatalog(1));
    EXPECT_EQ(model->deliveryManifest()->sequence, 1);
    EXPECT_FALSE(cached("media-manifest.json"));
    const auto lines = log.lines();
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [](const std::string& line) { return line.find("catalog refresh failed: ") != std::string::npos; }),
              lines.end());
}

TEST_F(CatalogRefreshTest, RenderingTheViewsAsksNothing) {
    // In this mode the model makes no network request, neither at start-up nor on an explicit
    // refresh, and records no refresh span.
    fixture.arguments = {"Vividra", "--render-views"};
    offerSigned(signedCatalog(2));
    // Counted before `start`, because the shared recorder holds spans from earlier tests.
    const std::size_t spans = PerformanceRecorder::shared().samples(PerformanceSpan::catalogRefresh).size();
    start(signedCatalog(1));
    test::await(model->refreshCatalog());
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(PerformanceRecorder::shared().samples(PerformanceSpan::catalogRefresh).size(), spans);
}

TEST_F(CatalogRefreshTest, ACatalogueWithoutAWallpaperListKeepsTheListAndRebuildsTheHomeSections) {
    Json offered = signedCatalog(2);
    // With no `wallpapers` key the offered catalogue still installs, with sequence 2. The
    // wallpaper list stays the shipped one, while `home` replaces the curated sections.
    offered.erase("wallpapers");
    offered["home"] = Json::array({{{"id", "autumn"}, {"title", "Autumn"}, {"wallpaperIDs", Json::array({"102"})}}});
    offerSigned(offered);
    start(signedCatalog(1));
    ASSERT_EQ(model->deliveryManifest()->sequence, 2);
    EXPECT_EQ(model->catalog(), *MediaManifest::fromJson(signedCatalog(1)).wallpapers);
    ASSERT_EQ(model->curatedSections().size(), 1u);
    EXPECT_EQ(model->curatedSections().front().id, "autumn");
}
