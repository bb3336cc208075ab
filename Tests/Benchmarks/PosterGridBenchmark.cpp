// One page of 48 `Poster` items whose catalogue posters come from a loopback delivery
// service: each round a fresh data folder (so every poster is fetched and decoded again),
// all 48 shown at once in a window on Qt's offscreen platform. Reports the recorded spans
// "poster.fetch" (budget 0.05 s) and "poster.decode" (budget 0.03 s): median and p95 against
// the budget, in milliseconds, as counters. The same with a page of one poster is the
// reference: one fetch and one decode with nothing queued beside them.
//
// Each runs against two servers: "keep_alive" 1 keeps its connections for further
// requests, as a delivery network does (the figure to hold against the budgets); 0 closes
// each connection after its response, so that every poster pays for a connection of its
// own (the figure of earlier runs).
//
//   build/release/Tests/Benchmarks/PosterGridBenchmark

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QQuickItem>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "ModelBenchmarkFixture.hpp"
#include "Skyloom/MediaStore/MediaStore.hpp"
#include "Skyloom/MediaStore/PosterCache.hpp"
#include "Skyloom/Views/Controls/Poster.hpp"
#include "Support/App/EventLoop.hpp"
#include "Support/App/ViewHarness.hpp"
#include "Support/CatalogSamples.hpp"
#include "Support/LoopbackServer.hpp"
#include "WallpaperCore/Diagnostics/PerformanceRecorder.hpp"
#include "WallpaperCore/Diagnostics/PerformanceSpan.hpp"

using namespace vividra;

namespace {

// The page's size; a page of one poster is the reference without any queueing.
constexpr int pagePosters = 48;

// A 1280 × 720 JPEG poster of its own (a gradient, so that it does not compress to
// nothing), about the size of a catalogue poster.
std::string posterBytes(int index) {
    QImage image(1280, 720, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 1280, 720);
    gradient.setColorAt(0, QColor::fromHsv((index * 7) % 360, 200, 220));
    gradient.setColorAt(1, QColor::fromHsv((index * 7 + 120) % 360, 160, 90));
    painter.fillRect(image.rect(), gradient);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 85);
    return bytes.toStdString();
}

// A page of posters in a grid, from a list of addresses the benchmark sets.
constexpr const char* gridView = R"(
    import QtQuick
    import Skyloom
    Grid {
        objectName: "grid"
        property var addresses: []
        columns: 8
        spacing: 4
        Repeater {
            model: parent.addresses
            Poster { width: 116; height: 66; url: modelData }
        }
    })";

// The grid's posters (a repeater's items are child items, not child objects).
std::vector<Poster*> postersOf(const QQuickItem& grid) {
    std::vector<Poster*> posters;
    for (QQuickItem* child : grid.childItems())
        if (auto* poster = qobject_cast<Poster*>(child)) posters.push_back(poster);
    return posters;
}

struct PosterService {
    test::LoopbackServer server;
    std::vector<MediaAsset> assets;
    std::map<std::string, WallpaperAssets> entries;

    PosterService(int count, test::LoopbackServer::Connections connections) : server(connections) {
        for (int index = 0; index < count; ++index) {
            const std::string bytes = posterBytes(index);
            MediaAsset asset = test::assetFor(bytes, "jpg");
            server.serve("/" + asset.path, {.body = bytes});
            entries.emplace(std::to_string(index + 1),
                            WallpaperAssets{test::assetFor("o" + std::to_string(index)), asset, std::nullopt});
            assets.push_back(std::move(asset));
        }
    }
    QVariantList addresses() const {
        QVariantList list;
        for (const MediaAsset& asset : assets) list.append(QString::fromStdString(server.origin() + "/" + asset.path));
        return list;
    }
};

void BM_PosterPageOverLoopback(benchmark::State& state) {
    const auto posterCount = static_cast<std::size_t>(state.range(0));
    PosterService service(static_cast<int>(posterCount), state.range(1) != 0
                                                             ? test::LoopbackServer::Connections::keepAlive
                                                             : test::LoopbackServer::Connections::closeEach);
    PerformanceRecorder::shared().reset();
    for (auto _ : state) {
        test::ViewHarness harness;
        test::await(harness.model().media().setManifest(
            MediaManifest(2, "bench", *Url::parse(service.server.origin() + "/"), service.entries)));
        QQuickItem* grid = harness.loadText(gridView);
        if (grid == nullptr) {
            state.SkipWithError("the grid did not load");
            return;
        }
        const auto start = std::chrono::steady_clock::now();
        grid->setProperty("addresses", service.addresses());
        const bool shown = test::runUntil([&] {
            const std::vector<Poster*> shown = postersOf(*grid);
            if (shown.size() != posterCount) return false;
            return std::ranges::all_of(shown, [](const Poster* poster) { return !poster->loading() && poster->hasImage(); });
        });
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (!shown) {
            int count = 0, loading = 0, images = 0;
            for (const Poster* poster : postersOf(*grid)) {
                ++count;
                loading += poster->loading();
                images += poster->hasImage();
            }
            std::fprintf(stderr, "posters %d, loading %d, shown %d, requests %zu\n", count, loading, images,
                         service.server.requests().size());
            state.SkipWithError("the posters did not all show");
            return;
        }
    }
    bench::reportSpan(state, PerformanceSpan::posterFetch);
    const auto decode = PerformanceRecorder::shared().statistics(PerformanceSpan::posterDecode);
    if (decode) {
        state.counters["decode_median_ms"] = decode->medianSeconds * 1000;
        state.counters["decode_p95_ms"] = decode->p95Seconds * 1000;
        state.counters["decode_budget_ms"] = budgetSeconds(PerformanceSpan::posterDecode).value_or(0) * 1000;
    }
    state.counters["fetches"] =
        static_cast<double>(PerformanceRecorder::shared().samples(PerformanceSpan::posterFetch).size());
    state.counters["decodes"] =
        static_cast<double>(PerformanceRecorder::shared().samples(PerformanceSpan::posterDecode).size());
}
BENCHMARK(BM_PosterPageOverLoopback)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5)
    ->ArgNames({"posters", "keep_alive"})
    ->ArgsProduct({{pagePosters, 1}, {1, 0}});

}  // namespace

int main(int argc, char** argv) {
    // Posters draw no video: the offscreen platform needs no display.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
