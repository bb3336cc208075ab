/*
 * Tests the poster and originals benchmarks on a model fixture. `videoCatalogue` builds four
 * videos and one still, and it can seed local originals from a shared clip. Posters are decoded
 * one by one with the cache emptied each time. Posters that only exist remotely get a fetch span
 * and are not decoded when the fetch fails. The originals tests point TMPDIR at a private folder.
 * This lets them count the scratch folders whose names start with the benchmark prefix. They check
 * how many originals are resolved, how many stills are made and when a scratch folder is created.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "Skyloom/Benchmark/BenchmarkBrowsing.hpp"
#include "Skyloom/Benchmark/BenchmarkOriginals.hpp"
#include "Skyloom/Model/ModelFixture.hpp"
#include "Support/App/EventLoop.hpp"
#include "Support/CatalogSamples.hpp"
#include "Support/Environment.hpp"
#include "Support/TempDir.hpp"
#include "Support/TestMedia.hpp"

namespace {

using namespace vividra;
using test::ModelFixture;
namespace fs = std::filesystem;

// A catalogue of videos 1 to 4 (originals in the resources' "Seed" for those in `seeded`)
// and the still 5.
void videoCatalogue(ModelFixture& fixture, std::initializer_list<int> seeded) {
    std::vector<Json> records;
    for (int key = 1; key <= 5; ++key) {
        Json record = test::wallpaperRecord(key, "Wallpaper " + std::to_string(key));
        // A duration makes a record a video; 5 gets none and stays a still.
        if (key < 5) record["duration_seconds"] = 2.0;
        records.push_back(record);
    }
    fixture.setCatalog(records);
    fs::create_directories(fixture.resources / "Seed");
    for (const int key : seeded) {
        // Every seeded key gets a copy of the same clip, named after the key.
        fs::copy_file(test::sharedClip(), fixture.resources / ("Seed/" + std::to_string(key) + ".mp4"));
    }
    fixture.arguments = {"Vividra", "--benchmark"};
}

// Each id must be in the model's catalogue: the lookup result is dereferenced unchecked.
std::vector<Wallpaper> sampleOf(const AppModel& model, std::initializer_list<const char*> ids) {
    std::vector<Wallpaper> sample;
    for (const char* id : ids) sample.push_back(*model.wallpaper(id));
    return sample;
}

// Lets a test compare which spans came back, and in what order, in one assertion.
std::vector<PerformanceSpan> spansOf(const Benchmark::Results& results) {
    std::vector<PerformanceSpan> spans;
    for (const PerformanceStatistics& entry : results) spans.push_back(entry.span);
    return spans;
}

TEST(BenchmarkMediaPosters, DecodesEveryLocalPosterAfreshAndFailsWhatIsNoImage) {
    ModelFixture fixture;
    videoCatalogue(fixture, {});
    test::makeImage(fixture.resources / "Posters/1.jpg", 64, 36);
    test::makeImage(fixture.resources / "Posters/2.jpg", 64, 36, "blue");
    fixture.resources.write("Posters/3.jpg", "not a picture");
    // 4 has no poster anywhere: its location is a file that does not exist.
    const auto model = fixture.makeModel();
    // 1 appears twice and still counts twice, once per decode; the two failures are 3 (not an
    // image) and 4 (no file).
    const std::vector<Wallpaper> sample = sampleOf(*model, {"1", "2", "3", "4", "1"});
    const Benchmark::Results results = test::await(Benchmark::measurePosters(*model, sample));
    ASSERT_EQ(spansOf(results), std::vector{PerformanceSpan::posterDecode});
    EXPECT_EQ(results[0].count, 5) << "the memory cache is emptied before every poster";
    EXPECT_EQ(results[0].failures, 2);
}

TEST(BenchmarkMediaPosters, ARemotePosterThatCannotBeFetchedIsNotDecoded) {
    ModelFixture fixture;
    videoCatalogue(fixture, {});
    test::makeImage(fixture.resources / "Posters/1.jpg", 64, 36);
    const auto model = fixture.makeModel();
    std::map<std::string, WallpaperAssets> assets;
    for (const char* id : {"2", "3"}) {
        assets.emplace(id, WallpaperAssets{test::assetFor(std::string("original ") + id),
                                           test::assetFor(std::string("poster ") + id, "jpg"), std::nullopt});
    }
    // The model's catalogue names the posters; the media store has no catalogue to fetch them from.
    model->setDeliveryManifest(MediaManifest(2, "test", *Url::parse("https://media.vividra.example/"), assets));
    const Benchmark::Results results = test::await(Benchmark::measurePosters(*model, sampleOf(*model, {"1", "2", "3"})));
    // The two remote posters each count as a failed fetch and are not decoded; only the local
    // poster of 1 is decoded, without failure.
    ASSERT_EQ(spansOf(results), (std::vector{PerformanceSpan::posterFetch, PerformanceSpan::posterDecode}));
    EXPECT_EQ(results[0].count, 2);
    EXPECT_EQ(results[0].failures, 2);
    EXPECT_EQ(results[1].count, 1);
    EXPECT_EQ(results[1].failures, 0);
    // An empty sample gives no results.
    EXPECT_TRUE(test::await(Benchmark::measurePosters(*model, {})).empty());
}

class BenchmarkMediaOriginals : public testing::Test {
protected:
    BenchmarkMediaOriginals() {
        // The shared clip is made once per process, in the temporary folder of the moment:
        // made under this test's TMPDIR, it would go with the folder when the test ends.
        test::sharedClip();
        ::setenv("TMPDIR", temporary.path().c_str(), 1);
    }

    // Lists only the benchmark's scratch folders under the redirected TMPDIR, so a test can tell
    // whether one was made and how many.
    std::vector<fs::path> scratchFolders() const {
        std::vector<fs::path> folders;
        for (const auto& entry : fs::directory_iterator(temporary.path())) {
            // The fixture's own temporary folders lie there too.
            if (entry.path().filename().string().starts_with("Vividra-Benchmark-")) folders.push_back(entry.path());
        }
        return folders;
    }

    test::TempDir temporary;
    // Declared after `temporary`, so it is destroyed before the folder is.
    test::ScopedEnvironment variable{"TMPDIR"};
};

TEST_F(BenchmarkMediaOriginals, ResolvesTheFirstVideosAndMakesTheirStillsInAScratchFolder) {
    ModelFixture fixture;
    videoCatalogue(fixture, {1, 3, 4});
    const auto model = fixture.makeModel();
    Benchmark::Options options;
    options.originals = 3;
    // The still 5 is no video; 2 cannot be resolved (not local, no catalogue); 4 is past the three chosen.
    const std::vector<Wallpaper> sample = sampleOf(*model, {"5", "1", "2", "3", "4"});
    // The still 5 is skipped when choosing, so the three chosen are 1, 2 and 3, with 2 second.
    EXPECT_EQ(Benchmark::chosenOriginals(sample, 3).size(), 3u);
    EXPECT_EQ(Benchmark::chosenOriginals(sample, 3)[1].id(), "2");
    testing::internal::CaptureStdout();
    const Benchmark::Results results = test::await(Benchmark::measureOriginals(*model, sample, options));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // Resolving counts three with one failure (2); stills are made only for the two that resolved,
    // 1 and 3.
    ASSERT_EQ(spansOf(results), (std::vector{PerformanceSpan::originalResolve, PerformanceSpan::stillGenerate}));
    EXPECT_EQ(results[0].count, 3);
    EXPECT_EQ(results[0].failures, 1);
    EXPECT_EQ(results[1].count, 2);
    EXPECT_EQ(results[1].failures, 0);

    const std::vector<fs::path> folders = scratchFolders();
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_THAT(folders[0].filename().string(), testing::StartsWith("Vividra-Benchmark-"));
    std::size_t stills = 0;
    // Counts only the .jpg entries in the scratch folder's Stills, which must match the two stills
    // made.
    for (const auto& entry : fs::directory_iterator(folders[0] / "Stills")) stills += entry.path().extension() == ".jpg";
    EXPECT_EQ(stills, 2u);
}

TEST_F(BenchmarkMediaOriginals, NoneAskedSkipsWithoutAFolderAndNoVideoStillMakesOne) {
    ModelFixture fixture;
    videoCatalogue(fixture, {1});
    const auto model = fixture.makeModel();
    Benchmark::Options options;
    options.originals = 0;
    // Leaves a sample in the shared recorder so the test can show that asking for no originals
    // clears nothing.
    PerformanceRecorder::shared().record({.span = PerformanceSpan::originalResolve, .seconds = 1});
    testing::internal::CaptureStdout();
    EXPECT_TRUE(test::await(Benchmark::measureOriginals(*model, sampleOf(*model, {"1"}), options)).empty());
    // The skip line is printed, followed by an empty line.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "original.resolve         skipped (--benchmark-originals 0)\n\n");
    EXPECT_TRUE(scratchFolders().empty());
    EXPECT_TRUE(PerformanceRecorder::shared().statistics(PerformanceSpan::originalResolve)) << "nothing is reset";

    options.originals = 3;
    // A sample holding only the still 5 gives no results, yet a scratch folder is still made.
    EXPECT_TRUE(test::await(Benchmark::measureOriginals(*model, sampleOf(*model, {"5"}), options)).empty());
    EXPECT_EQ(scratchFolders().size(), 1u);
}

}  // namespace
