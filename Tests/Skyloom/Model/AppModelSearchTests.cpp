// The detail pages' back stack with the return to the search panel, and the wallpaper
// picker's list.
#include <gtest/gtest.h>

#include "Skyloom/Model/AppModel.hpp"
#include "Skyloom/Model/ModelFixture.hpp"
#include "WallpaperCore/Diagnostics/PerformanceRecorder.hpp"
#include "Support/WallpaperKeys.hpp"

using namespace vividra;
using vividra::test::importRecord;
using vividra::test::ModelFixture;
using vividra::test::wallpaperRecord;

namespace {

std::size_t pickerSamples() {
    std::size_t count = 0;
    for (const auto& sample : PerformanceRecorder::shared().samples(PerformanceSpan::catalogFilter)) {
        if (sample.detail == "picker") ++count;
    }
    return count;
}

std::int64_t searchesRun(const AppModel& model) {
    const auto& counters = model.state().telemetryCounters;
    return counters.contains("searches_run") ? counters.at("searches_run") : 0;
}

std::unique_ptr<AppModel> modelWithConsent(ModelFixture& fixture, TelemetryConsent consent) {
    fixture.setCatalog({wallpaperRecord(1, "A"), wallpaperRecord(2, "B"), wallpaperRecord(3, "C")});
    auto model = fixture.makeModel();
    PersistentState next = model->state();
    next.settings.telemetryConsent = consent;
    model->setState(next);
    return model;
}

}  // namespace

TEST(AppModelDetailTest, BackStepsThroughTheDetailPagesAndReturnsToTheSearchPanel) {
    // The same walk runs under granted and declined consent, so the back stack is shown not to
    // depend on consent; only the searches_run count at the end differs between the two rounds.
    for (const auto consent : {TelemetryConsent::granted, TelemetryConsent::declined}) {
        ModelFixture fixture;
        const auto model = modelWithConsent(fixture, consent);
        const Wallpaper a = *model->wallpaper("1");
        const Wallpaper b = *model->wallpaper("2");
        const Wallpaper c = *model->wallpaper("3");
        model->setSearchVisible(true);
        // The baseline is read after the panel is first shown. The final check therefore isolates
        // the single count added when closing the last page brings the panel back.
        const std::int64_t searchesBefore = searchesRun(*model);

        model->open(a);
        EXPECT_FALSE(model->searchVisible()) << "opening a wallpaper hides the panel";
        // The flag is set because the first page was opened while the search panel was visible;
        // the panel comes back only when this flag is still set once the stack is empty.
        EXPECT_TRUE(model->returnToSearch());
        model->open(b);
        model->open(c);
        // The history holds only the pages behind the current one. After opening a, b and c, c is
        // the selection and keys 1 and 2 wait on the stack.
        EXPECT_EQ(test::wallpaperKeys(model->detailHistory()), (std::vector<std::int64_t>{1, 2}));
        EXPECT_EQ(model->selection(), c);

        model->closeDetail();
        EXPECT_EQ(model->selection(), b);
        model->closeDetail();
        EXPECT_EQ(model->selection(), a);
        EXPECT_FALSE(model->searchVisible());
        // The third close finds the stack empty. It clears the selection, shows the panel again
        // and drops the return flag, so a later close cannot reopen the panel a second time.
        model->closeDetail();
        EXPECT_FALSE(model->selection());
        EXPECT_TRUE(model->searchVisible()) << "the panel the first page was opened from comes back";
        EXPECT_FALSE(model->returnToSearch());
        // With consent granted, the panel reappearing counts as one more search. With consent
        // declined, the counter must stay where it was.
        EXPECT_EQ(searchesRun(*model), searchesBefore + (consent == TelemetryConsent::granted ? 1 : 0));
    }
}

// Here the panel is never shown, so emptying the stack must leave it hidden. Closing with nothing
// open must change nothing.
TEST(AppModelDetailTest, APageOpenedWithoutThePanelClosesWithoutIt) {
    ModelFixture fixture;
    const auto model = modelWithConsent(fixture, TelemetryConsent::granted);
    const Wallpaper a = *model->wallpaper("1");
    model->open(a);
    model->open(a);
    // Opening a while a is already shown still pushes it. One close then returns to a, and a
    // second close empties the selection.
    EXPECT_EQ(model->detailHistory().size(), 1u) << "opening the shown wallpaper still pushes it";
    model->closeDetail();
    EXPECT_EQ(model->selection(), a);
    model->closeDetail();
    model->closeDetail();  // nothing open: stays closed
    EXPECT_FALSE(model->selection());
    EXPECT_FALSE(model->searchVisible());
    // The panel never appeared, so no search was counted even though consent is granted.
    EXPECT_EQ(searchesRun(*model), 0);

    // A first page forgets the back stack of a page that was closed elsewhere.
    model->open(a);
    model->open(a);
    // Clearing the selection directly skips closeDetail, so the stale entry pushed by the repeated
    // open stays behind. The next open is a first page and must start from an empty history, which
    // means one close leaves nothing selected.
    model->setSelection(std::nullopt);
    model->open(*model->wallpaper("2"));
    EXPECT_TRUE(model->detailHistory().empty());
    model->closeDetail();
    EXPECT_FALSE(model->selection());
}

// The picker mixes imports with the catalogue and orders them by createdAt, newest first.
TEST(AppModelPickerTest, OffersImportsAndCatalogueNewestFirst) {
    ModelFixture fixture;
    fixture.setCatalog({wallpaperRecord(1, "Ocean Waves", 1, "2024-01-01"),
                        wallpaperRecord(2, "Mountain Lake", 1, "2024-03-01"),
                        wallpaperRecord(3, "Ocean Night", 1, "2024-02-01")});
    const auto model = fixture.makeModel();
    PersistentState next = model->state();
    // The negative key marks an import. Its createdAt is newer than every catalogue record, so it
    // heads each non-empty list.
    Wallpaper imported = importRecord(-5, "My Ocean");
    imported.createdAt = "2025-01-01";
    next.imports = {imported};
    model->setState(next);

    const std::size_t before = pickerSamples();
    // Three titles contain "ocean" in another case: the import, key 3 and key 1. Key 3 is newer
    // than key 1, which gives -5, 3, 1; "Mountain Lake" does not match.
    EXPECT_EQ(test::wallpaperKeys(model->pickerItems("ocean")), (std::vector<std::int64_t>{-5, 3, 1}));
    // A query of only spaces holds no words, so all four wallpapers come back in createdAt order:
    // the import, then 2, 3 and 1.
    EXPECT_EQ(test::wallpaperKeys(model->pickerItems("  ")), (std::vector<std::int64_t>{-5, 2, 3, 1})) << "no words: everything";
    EXPECT_TRUE(model->pickerItems("desert").empty());
    // The shared recorder keeps samples from other tests, so the count is compared against the
    // value taken before the three calls, one "picker" sample per call.
    EXPECT_EQ(pickerSamples(), before + 3) << "each list is timed";
}
