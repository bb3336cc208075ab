// The model's QML face in a window: the singleton is the C++ instance, its properties are
// Qt types (undefined for none), an in-place write of one query field reaches the model
// once, and the lists follow the model by diff with their delegates kept.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QQmlProperty>
#include <QSignalSpy>

#include "Skyloom/Views/Lists/ModelLists.hpp"
#include "Support/App/EventLoop.hpp"
#include "Support/App/ViewHarness.hpp"
#include "WallpaperCore/Diagnostics/PerformanceRecorder.hpp"

using namespace vividra;
using test::ViewHarness;

namespace {

// Counts the catalog-filter samples whose detail is "filter" in the shared recorder. The recorder
// keeps samples from earlier work, so the tests take a count before an action and compare it
// after. A difference of exactly one means the action ran one filter pass.
std::size_t filterSamples() {
    std::size_t count = 0;
    for (const auto& sample : PerformanceRecorder::shared().samples(PerformanceSpan::catalogFilter)) {
        if (sample.detail == "filter") ++count;
    }
    return count;
}

// Five wallpapers whose orders differ by sort: newest first is 1..5, by title 5..1.
void useFiveSortableWallpapers(test::ModelFixture& fixture) {
    fixture.setCatalog({test::wallpaperRecord(1, "Eagle", 1, "2024-05-01", 10),
                        test::wallpaperRecord(2, "Dune", 1, "2024-04-01", 50),
                        test::wallpaperRecord(3, "Canyon", 1, "2024-03-01", 20),
                        test::wallpaperRecord(4, "Brook", 1, "2024-02-01", 40),
                        test::wallpaperRecord(5, "Aurora", 1, "2024-01-01", 30)});
}

}  // namespace

TEST(QmlModelTest, TheSingletonIsTheModelAndShowsQtTypes) {
    ViewHarness harness;
    // The QML binds straight to the AppModel singleton. Each binding re-reads when the model
    // notifies, so the checks after setPage and setToast see new values without a reload.
    QQuickItem* root = harness.loadText(R"(
        import QtQuick
        import Skyloom
        Item {
            property var model: AppModel
            property string page: AppModel.page
            property bool noSelection: AppModel.selection === undefined
            property bool noToast: AppModel.toast === undefined
            property string firstTitle: AppModel.catalog[0].title
            property string sort: AppModel.query.sort
        })");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->property("model").value<QObject*>(), &harness.model());
    EXPECT_EQ(root->property("page").toString(), "Home");
    EXPECT_TRUE(root->property("noSelection").toBool());
    EXPECT_TRUE(root->property("noToast").toBool());
    // "Aurora" is the first catalog entry of the harness's default fixture, because this test does
    // not install the five sortable wallpapers.
    EXPECT_EQ(root->property("firstTitle").toString(), "Aurora");
    EXPECT_EQ(root->property("sort").toString(), "Latest");

    // These are C++ writes. The QML page and noToast properties change only if the setters emit
    // the notifications the bindings listen to.
    harness.model().setPage(Page::explore);
    harness.model().setToast("Saved");
    EXPECT_EQ(root->property("page").toString(), "Explore");
    EXPECT_FALSE(root->property("noToast").toBool());
}

TEST(QmlModelTest, AQueryFieldWrittenInPlaceReachesTheModelOnce) {
    ViewHarness harness;
    useFiveSortableWallpapers(harness.fixture);
    QQuickItem* root = harness.loadText(R"(
        import QtQuick
        import Skyloom
        Item {
            function sortByTitle() { AppModel.query.sort = "Title" }
            function pickCategory() { AppModel.query.category = 1 }
        })");
    ASSERT_NE(root, nullptr);
    // The spy starts before the QML call, so it counts only the write made through the script. A
    // count of one shows that assigning a single field of the query value emits a single change.
    const auto queries = test::spyOn(harness.model(), "query");
    // This is the baseline for the shared recorder. Earlier samples from loading the catalog must
    // not count toward this write.
    const std::size_t before = filterSamples();
    QMetaObject::invokeMethod(root, "sortByTitle");
    EXPECT_EQ(queries->count(), 1);
    EXPECT_EQ(filterSamples(), before + 1);
    EXPECT_EQ(harness.model().query().sort, WallpaperSort::title);
    ASSERT_FALSE(harness.model().results().empty());
    // Sorting by title ascending gives 5..1, so Aurora (key 5) comes first, where newest first put
    // Eagle (key 1) first.
    EXPECT_EQ(harness.model().results().front().title, "Aurora");

    // The second write changes only category. Sort staying on title shows the write merged into
    // the current query rather than replacing it with defaults.
    QMetaObject::invokeMethod(root, "pickCategory");
    EXPECT_EQ(harness.model().query().category, 1);
    EXPECT_EQ(harness.model().query().sort, WallpaperSort::title) << "the other fields stay";
}

TEST(QmlModelTest, ASortChangeFromQmlMovesTheResultRowsAndKeepsTheirDelegates) {
    ViewHarness harness;
    useFiveSortableWallpapers(harness.fixture);
    QQuickItem* root = harness.loadText(R"(
        import QtQuick
        import Skyloom
        ListView {
            objectName: "results"
            model: Lists.results
            delegate: Text { required property string wallpaperId; required property string title; text: title; height: 20 }
            function sortByTitle() { AppModel.query.sort = "Title" }
        })");
    ASSERT_NE(root, nullptr);
    WallpaperListModel& results = *harness.context().lists().results();
    // Fatal mode stops the test on any breach of the item-model contract while the diff emits its
    // move signals.
    QAbstractItemModelTester tester(&results, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_EQ(results.rowCount(), 5);
    QObject* eagle = nullptr;
    // Q_RETURN_ARG needs a QQuickItem* reference, but eagle is held as QObject*, hence the cast.
    // Row 0 under newest first is Eagle.
    QMetaObject::invokeMethod(root, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, reinterpret_cast<QQuickItem*&>(eagle)),
                              Q_ARG(int, 0));
    ASSERT_NE(eagle, nullptr);
    EXPECT_EQ(eagle->property("title").toString(), "Eagle");

    QSignalSpy moved(&results, &QAbstractItemModel::rowsMoved);
    QSignalSpy reset(&results, &QAbstractItemModel::modelReset);
    QSignalSpy removed(&results, &QAbstractItemModel::rowsRemoved);
    const std::size_t before = filterSamples();
    QMetaObject::invokeMethod(root, "sortByTitle");
    // One event-loop turn lets any queued list updates reach the view before the signals are
    // counted.
    test::runOneTurn();
    EXPECT_EQ(filterSamples(), before + 1) << "one \"catalog.filter\" sample";
    EXPECT_GT(moved.count(), 0);
    EXPECT_EQ(reset.count(), 0);
    // With no reset and no removals, the reorder arrived as moves only. Only moves let the
    // ListView keep the existing delegate objects.
    EXPECT_EQ(removed.count(), 0);
    EXPECT_EQ(results.wallpaperAt(0).title, "Aurora");
    EXPECT_EQ(results.wallpaperAt(4).title, "Eagle");
    QQuickItem* last = nullptr;
    // forceLayout makes the view place its items at the new rows, so itemAtIndex(4) reads the
    // moved delegate rather than a stale position.
    QMetaObject::invokeMethod(root, "forceLayout");
    QMetaObject::invokeMethod(root, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, last), Q_ARG(int, 4));
    EXPECT_EQ(last, eagle) << "the delegate moved with its row";
}

TEST(QmlModelTest, ToggleFavoriteFlipsTheDelegatesRoleWithoutAReload) {
    ViewHarness harness;
    QQuickItem* root = harness.loadText(R"(
        import QtQuick
        import Skyloom
        ListView {
            model: Lists.results
            delegate: Text { required property string wallpaperId; required property bool favorite
                             text: wallpaperId + (favorite ? " saved" : ""); height: 20 }
        })");
    ASSERT_NE(root, nullptr);
    WallpaperListModel& results = *harness.context().lists().results();
    QAbstractItemModelTester tester(&results, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // indexOf looks the row up by wallpaper id and returns a negative value when the id is absent,
    // which the next line rejects.
    const int row = results.indexOf("2");
    ASSERT_GE(row, 0);
    QQuickItem* delegate = nullptr;
    QMetaObject::invokeMethod(root, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, delegate), Q_ARG(int, row));
    ASSERT_NE(delegate, nullptr);
    EXPECT_FALSE(delegate->property("favorite").toBool());

    QSignalSpy changed(&results, &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(&results, &QAbstractItemModel::rowsInserted);
    // The toggle is synchronous. The delegate's required favorite property must update with no
    // event-loop turn.
    harness.model().toggleFavorite(*harness.model().wallpaper("2"));
    EXPECT_TRUE(delegate->property("favorite").toBool());
    EXPECT_EQ(delegate->property("text").toString(), "2 saved");
    ASSERT_EQ(changed.count(), 1) << "only the row that changed";
    EXPECT_EQ(changed.front().at(0).toModelIndex().row(), row);
    // Argument 2 of dataChanged is the list of changed roles. Only FavoriteRole may be named, so
    // other roles of the row are not re-read.
    EXPECT_EQ(changed.front().at(2).value<QList<int>>(), QList<int>{WallpaperListModel::FavoriteRole});
    EXPECT_EQ(inserted.count(), 0);
    // Besides the view, the favorite must also reach the stored repository state.
    EXPECT_TRUE(test::ModelFixture::repositoryState(harness.model()).favorites.contains("2"));

    QMetaObject::invokeMethod(root, "forceLayout");
    QQuickItem* after = nullptr;
    QMetaObject::invokeMethod(root, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, after), Q_ARG(int, row));
    // The same delegate pointer after layout shows the row was updated in place, not rebuilt.
    EXPECT_EQ(after, delegate);
}
