// The application model's properties: initial values, which sets publish a change, the
// follow-ups of sets, the long-operation slot and the run-mode flags.
#include <gtest/gtest.h>

#include <QMetaProperty>
#include <QSignalSpy>

#include <set>
#include <string>

#include "Skyloom/Model/AppModel.hpp"
#include "Skyloom/Model/ModelFixture.hpp"
#include "WallpaperCore/Diagnostics/PerformanceRecorder.hpp"

using namespace vividra;
using vividra::test::ModelFixture;
using vividra::test::spyOn;

namespace {

// Counts catalogFilter samples with the given detail tag. Callers compare counts before and after.
std::size_t filterSamples(const std::string& detail) {
    std::size_t count = 0;
    for (const auto& sample : PerformanceRecorder::shared().samples(PerformanceSpan::catalogFilter)) {
        if (sample.detail == detail) ++count;
    }
    return count;
}

}  // namespace

// A fixture-built model is ready at once. It shows Home with nothing selected or pending, and its
// state equals a default PersistentState.
TEST(AppModelPropertiesTest, FreshModelShowsHomeWithNothingPending) {
    ModelFixture fixture;
    const auto model = fixture.makeModel();
    // Ready straight after construction.
    EXPECT_TRUE(model->isReady());
    EXPECT_EQ(model->page(), Page::home);
    EXPECT_FALSE(model->selection());
    EXPECT_EQ(model->targetDisplay(), "all");
    EXPECT_TRUE(model->browserVisible());
    EXPECT_TRUE(model->searchResults().empty());
    EXPECT_FALSE(model->message());
    EXPECT_FALSE(model->toast());
    EXPECT_FALSE(model->operation());
    EXPECT_FALSE(model->applyingID());
    EXPECT_EQ(model->librarySection(), LibrarySection::saved);
    EXPECT_EQ(model->query(), CatalogQuery{});
    EXPECT_EQ(model->restorationGeneration(), 0);
    // The state is the default one, so nothing was loaded from disk.
    EXPECT_EQ(model->state(), PersistentState{});
}

// Raw values are the exact display texts, case included: "home" and "Imports" are rejected.
// allCases gives the pages in tab order.
TEST(AppModelPropertiesTest, PagesAndSectionsReadOnlyTheirExactTexts) {
    EXPECT_EQ(fromRawValue<Page>("Home"), Page::home);
    EXPECT_EQ(fromRawValue<Page>("home"), std::nullopt);
    EXPECT_EQ(fromRawValue<LibrarySection>("My Imports"), LibrarySection::imports);
    EXPECT_EQ(fromRawValue<LibrarySection>("Imports"), std::nullopt);
    EXPECT_EQ(fromRawValue<LibrarySection>("Recently Used"), LibrarySection::recent);
    // Pages come in tab order: Home, Explore, Library.
    const auto pages = allCases<Page>();
    EXPECT_EQ(std::vector(pages.begin(), pages.end()), (std::vector{Page::home, Page::explore, Page::library}));
    EXPECT_EQ(allCases<LibrarySection>().size(), 4u);
}

// Writing every property's own value back: only the properties that publish on every
// set may signal, and each of them must.
TEST(AppModelPropertiesTest, OnlyTheNamedPropertiesPublishAnEqualSet) {
    // Every property AppModel itself declares is written its own value back.
    ModelFixture fixture;
    const auto model = fixture.makeModel();
    // Only these names may signal on an equal set, and each of them must signal.
    const std::set<std::string> publishOnEverySet{"query",        "message",        "picker",
                                                  "deliveryManifest", "searchIndex", "categories",
                                                  "homeRails",    "showSettings",   "showMainWindow",
                                                  "menuChanged"};
    const QMetaObject& meta = AppModel::staticMetaObject;
    std::set<std::string> seen;
    // Starting at propertyOffset skips the properties inherited from QObject.
    for (int index = meta.propertyOffset(); index < meta.propertyCount(); ++index) {
        const QMetaProperty property = meta.property(index);
        ASSERT_TRUE(property.hasNotifySignal()) << property.name();
        ASSERT_TRUE(property.isWritable()) << property.name();
        QSignalSpy spy(model.get(), property.notifySignal());
        // Each property must be notifiable and writable, and writing back the value it reads must
        // succeed.
        ASSERT_TRUE(property.write(model.get(), property.read(model.get()))) << property.name();
        const std::string name = property.name();
        seen.insert(name);
        // An equal set signals once for a listed name and never for the others.
        EXPECT_EQ(spy.count(), publishOnEverySet.contains(name) ? 1 : 0) << name;
    }
    // Checks that each listed name is a real property, so a renamed property cannot make the test
    // pass silently.
    for (const auto& name : publishOnEverySet) EXPECT_TRUE(seen.contains(name)) << name;
}

// Repeating an equal page or selection publishes nothing further; the toast publishes once.
TEST(AppModelPropertiesTest, AChangedValuePublishesOnce) {
    ModelFixture fixture;
    const auto model = fixture.makeModel();
    const auto page = spyOn(*model, "page");
    const auto toast = spyOn(*model, "toast");
    const auto selection = spyOn(*model, "selection");
    model->setPage(Page::library);
    // The second, equal page set publishes nothing.
    model->setPage(Page::library);
    model->setToast("Saved");
    model->setSelection(model->catalog().front());
    model->setSelection(model->catalog().front());
    EXPECT_EQ(page->count(), 1);
    EXPECT_EQ(toast->count(), 1);
    EXPECT_EQ(selection->count(), 1);
    EXPECT_EQ(model->page(), Page::library);
}

// An equal set can skip publishing, but its follow-up still runs: the library list is derived
// again and the Explore filter runs again.
TEST(AppModelPropertiesTest, EqualSetsStillRunTheirFollowUps) {
    ModelFixture fixture;
    const auto model = fixture.makeModel();

    const auto section = spyOn(*model, "librarySection");
    const std::size_t libraryBefore = filterSamples("library");
    // The section is already saved, so no signal. One more "library" sample must still appear.
    model->setLibrarySection(LibrarySection::saved);
    EXPECT_EQ(section->count(), 0);
    EXPECT_EQ(filterSamples("library"), libraryBefore + 1) << "the library list was not re-derived";

    const auto query = spyOn(*model, "query");
    const std::size_t filterBefore = filterSamples("filter");
    // query publishes on every set, and the Explore filter runs again.
    model->setQuery(model->query());
    EXPECT_EQ(query->count(), 1);
    EXPECT_EQ(filterSamples("filter"), filterBefore + 1) << "the Explore filter did not run again";

    const auto visible = spyOn(*model, "browserVisible");
    // browserVisible publishes only on a real change.
    model->setBrowserVisible(false);
    model->setBrowserVisible(false);
    EXPECT_EQ(visible->count(), 1);
}

// In the downloaded section, only known ids count. "2" gives Beach and "999" is skipped.
TEST(AppModelPropertiesTest, DownloadedAndSectionSelectTheLibraryItems) {
    ModelFixture fixture;
    const auto model = fixture.makeModel();
    model->setLibrarySection(LibrarySection::downloaded);
    EXPECT_TRUE(model->libraryItems().empty());
    // The known id is kept and the unknown one is dropped.
    model->setDownloaded({"2", "999"});
    ASSERT_EQ(model->libraryItems().size(), 1u);
    EXPECT_EQ(model->libraryItems().front().title, "Beach");
}

// Cancelling with nothing running still raises the restoration generation to 1, and every slot
// stays empty.
TEST(AppModelOperationSlotTest, CancelWithNothingRunningStillRaisesTheGeneration) {
    ModelFixture fixture;
    const auto model = fixture.makeModel();
    // The generation rises even with nothing running.
    model->cancelOperation();
    EXPECT_EQ(model->restorationGeneration(), 1);
    EXPECT_FALSE(model->operation());
    EXPECT_FALSE(model->applyingID());
    EXPECT_FALSE(model->activeOperation());
    EXPECT_FALSE(model->operationTask());
}

// Both cancels raise the generation. Only the first finds an operation and an applying id to
// clear, so each signals once.
TEST(AppModelOperationSlotTest, CancelClearsTheProgressState) {
    ModelFixture fixture;
    const auto model = fixture.makeModel();
    model->setOperation("Preparing Aurora");
    model->setApplyingID("1");
    const auto operation = spyOn(*model, "operation");
    const auto applying = spyOn(*model, "applyingID");
    model->cancelOperation();
    // The second cancel finds nothing to clear.
    model->cancelOperation();
    EXPECT_EQ(model->restorationGeneration(), 2);
    EXPECT_EQ(operation->count(), 1);
    EXPECT_EQ(applying->count(), 1);
    EXPECT_FALSE(model->operation());
}

// Only exact flags count. "--benchmark-count" and "--energy=1" change nothing. The check and
// benchmark flags run headless, but only the benchmark, render and energy flags are diagnostic.
TEST(AppModelRunModeTest, ArgumentsChooseTheRunMode) {
    struct Case {
        std::vector<std::string> arguments;
        bool diagnostic;
        bool headless;
    };
    const std::vector<Case> cases{
        {{"Vividra"}, false, false},
        {{"Vividra", "--benchmark-count"}, false, false},
        {{"Vividra", "--delivery-check"}, false, true},
        {{"Vividra", "--self-check"}, false, true},
        {{"Vividra", "--benchmark"}, true, true},
        {{"Vividra", "--benchmark-cold"}, true, true},
        {{"Vividra", "--render-views"}, true, true},
        {{"Vividra", "--energy"}, true, true},
        {{"Vividra", "--energy=1"}, false, false},
    };
    // The flags are the fixture's arguments for the model, and runsHeadless is also checked
    // directly on the same list.
    for (const auto& item : cases) {
        ModelFixture fixture;
        fixture.arguments = item.arguments;
        const auto model = fixture.makeModel();
        EXPECT_EQ(model->isDiagnosticRun(), item.diagnostic) << item.arguments.back();
        // runsHeadless is static and reads the arguments directly, without a model.
        EXPECT_EQ(AppModel::runsHeadless(item.arguments), item.headless) << item.arguments.back();
    }
}

// Only a boolean true in the bundle's preview key makes a review build. A false value, "YES" as a
// string and the integer 1 do not.
TEST(AppModelRunModeTest, OnlyABooleanTrueMakesAReviewBuild) {
    const std::vector<std::pair<std::map<std::string, std::string>, bool>> cases{
        {{}, false},
        {{{"SkyloomPreviewMode", "<true/>"}}, true},
        {{{"SkyloomPreviewMode", "<false/>"}}, false},
        {{{"SkyloomPreviewMode", "<string>YES</string>"}}, false},
        {{{"SkyloomPreviewMode", "<integer>1</integer>"}}, false},
    };
    // Each case gets a fresh fixture and bundle.
    for (const auto& [values, review] : cases) {
        ModelFixture fixture;
        fixture.setBundle(values);
        EXPECT_EQ(fixture.makeModel()->isReviewBuild(), review) << (values.empty() ? "none" : values.begin()->second);
    }
}
