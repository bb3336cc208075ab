// The similar wallpapers of a detail page: the related list of the resources, else the
// scored pick from the catalogue.
#include <gtest/gtest.h>

#include "Skyloom/Model/AppModel.hpp"
#include "Skyloom/Model/ModelFixture.hpp"
#include "WallpaperCore/Diagnostics/PerformanceRecorder.hpp"
#include "Support/WallpaperKeys.hpp"

using namespace vividra;
using vividra::test::importRecord;
using vividra::test::ModelFixture;

namespace {

// Builds a raw catalogue record with likes, which the scored pick uses to break ties after the
// score.
Json record(std::int64_t key, const std::string& title, std::int64_t category, std::int64_t likes) {
    return Json{{"key", key}, {"title", title}, {"category_id", category}, {"likes", likes}};
}

// Counts the shared recorder's "similar" samples. Only the scored pick records one, so a
// before-and-after difference shows which path ran.
std::size_t similarSamples() {
    std::size_t count = 0;
    for (const auto& sample : PerformanceRecorder::shared().samples(PerformanceSpan::catalogFilter)) {
        if (sample.detail == "similar") ++count;
    }
    return count;
}

// Builds a wallpaper that is absent from both the catalogue and the imports. It shows that the
// scored pick works for any shown wallpaper.
Wallpaper wallpaper(std::int64_t key, const std::string& title, std::int64_t category) {
    Wallpaper result;
    result.key = key;
    result.title = title;
    result.categoryId = category;
    return result;
}

}  // namespace

// Scores follow the record comments: 5 for the same category and 3 for each distinct shared word.
// Ties fall to more likes, then the smaller key. The shown wallpaper itself is left out.
TEST(AppModelSimilarTest, RelatedListsElseTheScoredPick) {
    ModelFixture fixture;
    fixture.setCatalog({
        record(1, "Misty Forest Sunset", 1, 0),
        record(2, "Forest SUNSET Glow", 1, 5),  // same category, two shared words: 11
        record(3, "Forest, Path", 2, 50),       // "forest," is not "forest": 0
        record(4, "forest forest", 2, 0),       // one shared word, counted once: 3
        record(5, "Sunset", 2, 10),             // 3, more likes than 4
        record(6, "Lake", 1, 10),               // same category: 5
        record(7, "Lake", 1, 10),               // 5, equal likes: the larger key after 6
        record(8, "Ocean", 3, 100),
        record(9, "Sea", 3, 100),
    });
    // The keys are strings. Entry "8" lists the unknown id 404 and 8 itself. Entry "9" lists only
    // unknown ids. Entry "3" is empty. A present entry, even one yielding nothing, is used instead
    // of scoring.
    fixture.resources.write("related.json",
                            R"({"8":["9","404","1","2","3","4","5","6","8"],"9":["404","405"],"3":[]})");
    const auto model = fixture.makeModel();
    PersistentState next = model->state();
    next.imports = {importRecord(-2, "Sunset Sunset")};  // never picked: not in the catalogue
    model->setState(next);

    struct Case {
        const char* name;
        Wallpaper shown;
        std::vector<std::int64_t> expected;
        bool scored;
    };
    // In the "1" case, key 2 scores 11, keys 6 and 7 score 5, and keys 5 and 4 score 3 with likes
    // 10 and 0. Key 8 fills the sixth slot on 100 likes, ahead of key 9 by key. For the import,
    // "ocean" and "sunset" each give 3: key 8 (100 likes), 5 (10), 2 (5) and 1 (0), then key 9 and
    // key 3 by likes.
    const std::vector<Case> cases{
        {"related: every known id, more than six, itself included", *model->wallpaper("8"),
         {9, 1, 2, 3, 4, 5, 6, 8}, false},
        {"related: no known id gives none", *model->wallpaper("9"), {}, false},
        {"related: an empty entry gives none", *model->wallpaper("3"), {}, false},
        {"scored: category and shared words, then likes, then key", *model->wallpaper("1"), {2, 6, 7, 5, 4, 8}, true},
        {"scored: words of two characters count for nothing", wallpaper(50, "A to Z", 3), {8, 9, 3, 5, 6, 7}, true},
        {"scored: an import gets catalogue wallpapers", importRecord(-1, "Ocean Sunset"), {8, 5, 2, 1, 9, 3}, true},
    };
    // Each case checks both the resulting keys and whether exactly one scored sample was recorded.
    for (const Case& test : cases) {
        const std::size_t before = similarSamples();
        EXPECT_EQ(test::wallpaperKeys(model->similar(test.shown)), test.expected) << test.name;
        EXPECT_EQ(similarSamples(), before + (test.scored ? 1 : 0)) << test.name;
    }
}

// With five wallpapers in different categories and no likes, fewer than six candidates remain. All
// four others come back, in key order.
TEST(AppModelSimilarTest, ASmallCatalogueGivesEveryOtherWallpaper) {
    ModelFixture fixture;
    fixture.setCatalog({record(1, "One", 1, 0), record(2, "Two", 2, 0), record(3, "Three", 3, 0),
                        record(4, "Four", 4, 0), record(5, "Five", 5, 0)});
    const auto model = fixture.makeModel();
    EXPECT_EQ(test::wallpaperKeys(model->similar(*model->wallpaper("3"))), (std::vector<std::int64_t>{1, 2, 4, 5}));
}
