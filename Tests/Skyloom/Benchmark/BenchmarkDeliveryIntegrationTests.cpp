/*
 * Tests how the benchmark picks and times media downloads: which catalogue files it targets, how a
 * first-byte session fetches one URL and stops, and how a measurement run over a model reports.
 * Helpers build wallpapers by key and a manifest whose entries are named after each key. Loopback
 * servers, some over HTTPS with test certificates, answer with chosen bodies and statuses and
 * record each request. The measurement tests read both the returned results and the samples left
 * in the shared performance recorder, checking the order of requests and which of them count as
 * delivered.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Skyloom/Benchmark/BenchmarkDelivery.hpp"
#include "Skyloom/Model/ModelFixture.hpp"
#include "Support/App/EventLoop.hpp"
#include "Support/CatalogSamples.hpp"
#include "Support/LoopbackServer.hpp"
#include "Support/TempDir.hpp"
#include "Support/TestCertificates.hpp"
#include "WallpaperCore/Delivery/HTTPFirstByte.hpp"
#include "WallpaperCore/Delivery/TransferError.hpp"
#include "WallpaperCore/Persistence/AppIdentity.hpp"

namespace {

using namespace vividra;
using test::LoopbackServer;
using test::ModelFixture;

// Each key gets a wallpaper titled "W" followed by the key, lasting 2 s; all other fields keep
// their defaults.
std::vector<Wallpaper> wallpapers(std::initializer_list<std::int64_t> keys) {
    std::vector<Wallpaper> list;
    for (const std::int64_t key : keys) {
        Wallpaper wallpaper;
        wallpaper.key = key;
        wallpaper.title = "W" + std::to_string(key);
        wallpaper.durationSeconds = 2.0;
        list.push_back(wallpaper);
    }
    return list;
}

// Each id's files: a poster and, unless listed in `stills`, a preview, named after the id.
MediaManifest catalogue(const Url& origin, std::initializer_list<std::int64_t> keys,
                        std::initializer_list<std::int64_t> stills = {}) {
    // The map is keyed by the decimal id, which is how the tests look entries up with
    // std::to_string.
    std::map<std::string, WallpaperAssets> assets;
    for (const std::int64_t key : keys) {
        const std::string id = std::to_string(key);
        std::optional<MediaAsset> preview = test::assetFor("preview " + id);
        // Keys listed in `stills` keep only an original and a poster.
        if (std::find(stills.begin(), stills.end(), key) != stills.end()) preview.reset();
        assets.emplace(id, WallpaperAssets{test::assetFor("original " + id), test::assetFor("poster " + id, "jpg"),
                                           preview});
    }
    return MediaManifest(2, "test", origin, std::move(assets));
}

std::vector<std::string> namesOf(const std::vector<MediaAsset>& assets) {
    std::vector<std::string> names;
    for (const MediaAsset& asset : assets) names.push_back(asset.filename());
    return names;
}

TEST(BenchmarkDelivery, TargetsArePostersInSampleOrderThenTheFirstSixPreviews) {
    // 5 is not in the catalogue; 3 has no preview; 8 is past the first six.
    const MediaManifest manifest = catalogue(*Url::parse("https://media.vividra.example/"), {1, 2, 3, 4, 6, 7, 8}, {3});
    const std::vector<Wallpaper> sample = wallpapers({2, 1, 3, 5, 4, 6, 8, 7});
    const auto poster = [&](int key) { return manifest.assets.at(std::to_string(key)).poster.filename(); };
    const auto preview = [&](int key) { return manifest.assets.at(std::to_string(key)).preview->filename(); };
    // Posters come first, for each sample key found in the catalogue, in sample order; 5 is
    // skipped. Previews follow for the first six sample positions (2, 1, 3, 5, 4, 6), less 3,
    // which has no preview, and 5, which is absent. That leaves four previews, and 8 and 7 get
    // none.
    EXPECT_EQ(namesOf(Benchmark::deliveryTargets(manifest, sample)),
              (std::vector<std::string>{poster(2), poster(1), poster(3), poster(4), poster(6), poster(8), poster(7),
                                        preview(2), preview(1), preview(4), preview(6)}));
    // An empty sample gives no targets.
    EXPECT_TRUE(Benchmark::deliveryTargets(manifest, {}).empty());
}

TEST(BenchmarkDeliveryFirstByte, EndsAtTheFirstByteWhateverTheStatus) {
    LoopbackServer server;
    // A 4 MB body, of which the session needs only the first byte.
    server.serve("/long", {.body = std::string(4'000'000, 'x')});
    // An empty body, sent whole (the test server holds back the headers of an empty 200).
    server.serve("/empty", {.body = "", .status = 204});
    server.serve("/missing", {.body = "not here", .status = 404});
    FirstByteSession session;
    // The caller's headers are sent as given.
    const auto long_ = session.get(server.url("/long"), {{"User-Agent", "tester"}});
    EXPECT_EQ(long_.status, 200);
    EXPECT_TRUE(long_.receivedByte);
    const auto empty = session.get(server.url("/empty"), {});
    EXPECT_EQ(empty.status, 204);
    // A 204 with no body ends with a status but no byte.
    EXPECT_FALSE(empty.receivedByte);
    // A 404 is returned as a status, not thrown.
    EXPECT_EQ(session.get(server.url("/missing"), {}).status, 404);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].header("User-Agent"), "tester");
    EXPECT_EQ(requests[0].method, "GET");
    // No header the caller did not ask for.
    EXPECT_FALSE(requests[1].header("User-Agent"));
    // A header value holding CR LF is refused with TransferError.
    EXPECT_THROW(session.get(server.url("/x"), {{"Bad", "a\r\nInjected: 1"}}), TransferError);
}

TEST(BenchmarkDeliveryFirstByte, HttpsTrustsOnlyTheAuthoritiesGiven) {
    const test::TempDir folder;
    const test::TestCertificates certificates(folder.path());
    LoopbackServer server(certificates);
    server.serve("/poster.jpg", {.body = "jpg"});
    // The session trusts the test authority given to it.
    EXPECT_EQ(FirstByteSession(certificates.authorityFile()).get(server.url("/poster.jpg"), {}).status, 200);
    // Without any authorities the test certificate is refused.
    EXPECT_THROW(FirstByteSession().get(server.url("/poster.jpg"), {}), TransferError);
}

// A model whose catalogue document lists the sample's files at `origin`.
std::unique_ptr<AppModel> modelServing(ModelFixture& fixture, const MediaManifest& manifest) {
    // The command line a benchmark run starts with.
    fixture.arguments = {"Vividra", "--benchmark"};
    auto model = fixture.makeModel();
    model->setDeliveryManifest(manifest);
    return model;
}

TEST(BenchmarkDeliveryMeasurement, TimesEachTargetInOrderAndCountsOnlyDeliveredFiles) {
    const test::TempDir folder;
    const test::TestCertificates certificates(folder.path());
    LoopbackServer server(certificates);
    // Keys 1 to 3 at the server's origin, and 3 has no preview. That makes five targets: posters
    // 1, 2, 3, then previews 1 and 2.
    const MediaManifest manifest = catalogue(*Url::parse(server.origin() + "/"), {1, 2, 3}, {3});
    const auto& one = manifest.assets.at("1");
    const auto& two = manifest.assets.at("2");
    // The body is exactly as long as the poster's declared size.
    server.serve("/" + one.poster.path, {.body = std::string(one.poster.bytes, 'p')});
    server.serve("/" + one.preview->path, {.body = "", .status = 204});  // an empty body still counts
    server.serve("/" + two.poster.path, {.body = "gone", .status = 404});
    server.serve("/" + two.preview->path, {.body = "oops", .status = 500});
    // The poster of 3 is not served at all: 404 from the server.
    ModelFixture fixture;
    // Lets the model's downloads trust the test server's certificate.
    fixture.certificateAuthorities = certificates.authorityFile();
    const auto model = modelServing(fixture, manifest);

    // A stale first-byte sample recorded before the run. The count of 5 and the sample list below
    // show it is not among the run's results.
    PerformanceRecorder::shared().record({.span = PerformanceSpan::deliveryFirstByte, .seconds = 9});
    const Benchmark::Results results = test::await(Benchmark::measureDelivery(*model, wallpapers({1, 2, 3})));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].span, PerformanceSpan::deliveryFirstByte);
    // Five targets, of which three fail: poster 2 (404), poster 3 (404) and preview 2 (500).
    EXPECT_EQ(results[0].count, 5);
    EXPECT_EQ(results[0].failures, 3);
    // The sum uses the catalogue's declared sizes of delivered files: the preview of 1 is served
    // empty yet adds its listed bytes.
    EXPECT_EQ(results[0].totalBytes, one.poster.bytes + one.preview->bytes);

    std::vector<std::string> paths;
    for (const auto& request : server.requests()) {
        paths.push_back(request.path);
        // Every request is tagged as coming from the benchmark.
        EXPECT_EQ(request.header("User-Agent"), AppIdentity::userAgent() + " benchmark");
    }
    // Requests follow the target order: posters in sample order, then previews.
    EXPECT_EQ(paths, (std::vector<std::string>{"/" + one.poster.path, "/" + two.poster.path,
                                               "/" + manifest.assets.at("3").poster.path, "/" + one.preview->path,
                                               "/" + two.preview->path}));
    std::vector<std::pair<std::string, bool>> samples;
    for (const PerformanceSample& sample : PerformanceRecorder::shared().samples(PerformanceSpan::deliveryFirstByte)) {
        samples.emplace_back(sample.detail, sample.succeeded);
        // Only successful samples carry a byte count.
        EXPECT_EQ(sample.bytes.has_value(), sample.succeeded);
    }
    EXPECT_EQ(samples, (std::vector<std::pair<std::string, bool>>{{one.poster.filename(), true},
                                                                   {two.poster.filename(), false},
                                                                   {manifest.assets.at("3").poster.filename(), false},
                                                                   {one.preview->filename(), true},
                                                                   {two.preview->filename(), false}}));
}

TEST(BenchmarkDeliveryMeasurement, FailsEverySampleWithoutAServerAndDoesNothingWithoutACatalogue) {
    ModelFixture fixture;
    fixture.arguments = {"Vividra", "--benchmark"};
    auto model = fixture.makeModel();
    // A sample of another span, used to check that a run without a catalogue clears nothing.
    PerformanceRecorder::shared().record({.span = PerformanceSpan::searchQuery, .seconds = 1});
    // With no manifest set, no targets are measured and no results are returned.
    EXPECT_TRUE(test::await(Benchmark::measureDelivery(*model, wallpapers({1, 2}))).empty());
    EXPECT_TRUE(PerformanceRecorder::shared().statistics(PerformanceSpan::searchQuery)) << "nothing is reset";

    // A port nothing listens on: the server is gone before the run.
    std::string origin;
    {
        // The server closes at the end of this block, leaving an origin whose port nothing listens
        // on.
        LoopbackServer server;
        origin = server.origin() + "/";
    }
    // Keys 1 and 2 both have previews, which makes four targets, all of which fail to connect.
    model->setDeliveryManifest(catalogue(*Url::parse(origin), {1, 2}));
    const Benchmark::Results results = test::await(Benchmark::measureDelivery(*model, wallpapers({1, 2})));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].count, 4);
    EXPECT_EQ(results[0].failures, 4);
    EXPECT_EQ(results[0].totalBytes, 0);
}

}  // namespace
