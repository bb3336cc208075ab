// The Library page in a window on a real X display over a real model: an empty imports
// section offers "Import Wallpaper", whose panel's two images become two cards with the
// count in the heading; the chips switch the model's section; a saved section of 2,000
// wallpapers makes cards only near the view; everything a user can press is named.
#include <gtest/gtest.h>

#include <QQuickItem>

#include <functional>

#include "ExploreFixture.hpp"
#include "Support/App/EventLoop.hpp"
#include "Support/App/ViewHarness.hpp"
#include "Support/TempDir.hpp"
#include "Support/TestMedia.hpp"

using namespace vividra;
using test::ViewHarness;

namespace {

class LibraryPage {
public:
    explicit LibraryPage(ViewHarness& harness) : harness_(harness) {
        page_ = harness.load("Library/LibraryView.qml");
        settle();
    }
    QQuickItem* page() const { return page_; }
    QQuickItem* named(const QString& objectName) const {
        return test::findNamed(page_->property("headerItem").value<QQuickItem*>(), objectName);
    }
    void settle() const { test::settle(harness_); }
    QString text(const char* heading, const char* part) const {
        QQuickItem* item = test::findNamed(named(heading), part);
        return item && item->isVisible() ? item->property("text").toString() : QString();
    }
    QString title() const { return text("collectionTitle", "headingTitle"); }
    QString subtitle() const { return text("collectionTitle", "headingSubtitle"); }
    QString emptyTitle() const { return text("libraryEmpty", "emptyTitle"); }
    QQuickItem* importButton() const { return named("importWallpaper"); }
    // Scrolls the page so that the item is in view, as a user would, and clicks it.
    void click(QQuickItem* item) const {
        QQuickItem* content = page_->property("contentItem").value<QQuickItem*>();
        page_->setProperty("contentY", item->mapToItem(content, QPointF(0, 0)).y() - 100);
        settle();
        harness_.click(item);
        settle();
    }
    void choose(const QString& section) const { click(named("chip-" + section)); }
    // The cards of the page's rows that exist now.
    int liveCards() const {
        int count = 0;
        std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
            if (item->objectName() == "wallpaperCard") ++count;
            for (QQuickItem* child : item->childItems()) walk(child);
        };
        walk(page_->property("contentItem").value<QQuickItem*>());
        return count;
    }

private:
    ViewHarness& harness_;
    QQuickItem* page_ = nullptr;
};

}  // namespace

TEST(LibraryPageTest, EmptyImportsOfferTheImportPanelWhoseImagesBecomeCards) {
    ViewHarness harness({1280, 1000});
    // The wallpaper whose preview plays behind the create card is known.
    harness.fixture.setCatalog({test::wallpaperRecord(1, "Aurora"), test::wallpaperRecord(652146228183262, "Backdrop")});
    harness.model().setLibrarySection(LibrarySection::imports);
    LibraryPage library(harness);
    ASSERT_NE(library.page(), nullptr);
    QQuickItem* backdrop = library.named("createCardMedia");
    ASSERT_NE(backdrop, nullptr);
    EXPECT_TRUE(backdrop->property("active").toBool());
    QQuickItem* media = backdrop->property("item").value<QQuickItem*>();
    ASSERT_NE(media, nullptr);
    EXPECT_TRUE(media->property("preview").toBool());
    EXPECT_TRUE(media->property("playing").toBool());
    EXPECT_FALSE(media->property("showFailure").toBool());
    EXPECT_EQ(library.title(), "Your Imported Wallpapers");
    EXPECT_EQ(library.subtitle(), "Nothing here yet");
    EXPECT_EQ(library.emptyTitle(), "Make it your own");
    ASSERT_NE(library.importButton(), nullptr);
    EXPECT_EQ(library.page()->property("count").toInt(), 0) << "no grid rows";

    // The other sections explain themselves without a button.
    const struct {
        const char* chip;
        const char* title;
        const char* empty;
    } sections[] = {
        {"Saved", "Saved Wallpapers", "Save something beautiful"},
        {"Downloaded", "Downloaded Wallpapers", "Build your offline collection"},
        {"Recently Used", "Recently Used Wallpapers", "Your next desktop starts here"},
    };
    for (const auto& section : sections) {
        library.choose(section.chip);
        EXPECT_EQ(harness.model().librarySection(), *fromRawValue<LibrarySection>(section.chip));
        EXPECT_EQ(library.title(), section.title);
        EXPECT_EQ(library.emptyTitle(), section.empty);
        EXPECT_EQ(library.importButton(), nullptr) << section.chip;
    }
    library.choose("My Imports");
    ASSERT_NE(library.importButton(), nullptr);

    library.click(library.importButton());
    ASSERT_EQ(harness.fixture.dialogs.openPanels.size(), 1u);
    const test::TempDir chosen;
    harness.fixture.dialogs.endOpenPanel(0, std::vector{test::makeImage(chosen / "dune.png", 64, 36, "orange"),
                                                       test::makeImage(chosen / "lake.png", 64, 36, "blue")});
    ASSERT_TRUE(test::runUntil([&] { return harness.model().libraryItems().size() == 2; }));
    library.settle();
    EXPECT_EQ(library.subtitle(), "2 wallpapers in your collection");
    EXPECT_EQ(library.importButton(), nullptr);
    EXPECT_FALSE(library.named("libraryEmpty")->isVisible());
    EXPECT_EQ(library.liveCards(), 2);
}

TEST(LibraryPageTest, TwoThousandSavedWallpapersMakeCardsOnlyNearTheViewAndEverythingIsNamed) {
    ViewHarness harness({1280, 900});
    harness.fixture.setCatalog(test::generatedCatalog(2'000));
    PersistentState state = harness.model().state();
    for (int key = 1; key <= 2'000; ++key) state.favorites.insert(std::to_string(key));
    harness.model().setState(state);
    LibraryPage library(harness);
    ASSERT_NE(library.page(), nullptr);
    EXPECT_EQ(library.subtitle(), "2,000 wallpapers in your collection");
    EXPECT_EQ(library.page()->property("count").toInt(), 667) << "rows of three cards at 1280";
    EXPECT_GT(library.liveCards(), 0);
    EXPECT_LE(library.liveCards(), 3 * 8) << "only the rows in and near the view";
    // No playlists: the rail holds the create card alone, without the backdrop the model
    // does not know.
    EXPECT_EQ(library.named("playlistCards")->property("count").toInt(), 0);
    EXPECT_FALSE(library.named("createCardMedia")->property("active").toBool());

    // Clicking the shown section's chip keeps it.
    library.choose("Saved");
    EXPECT_EQ(harness.model().librarySection(), LibrarySection::saved);
    EXPECT_EQ(library.subtitle(), "2,000 wallpapers in your collection");

    int unnamed = 0;
    QStringList names;
    for (const auto& node : harness.accessibilityTree()) {
        if (node.role != QAccessible::Button && node.role != QAccessible::Grouping) continue;
        if (node.name.isEmpty()) ++unnamed;
        names << node.name;
        if (node.name == "Saved") EXPECT_TRUE(node.state.selected);
        if (node.name == "Downloaded") EXPECT_FALSE(node.state.selected);
    }
    EXPECT_EQ(unnamed, 0);
    for (const char* name : {"Create Playlist", "Saved", "Downloaded", "My Imports", "Recently Used"})
        EXPECT_TRUE(names.contains(name)) << name;

    library.click(library.named("createPlaylistCard"));
    EXPECT_TRUE(harness.model().creatingPlaylist());
}

TEST(LibraryPageTest, AChipClickedWhileScrolledKeepsThePagesPlaceAsFarAsTheSectionReaches) {
    ViewHarness harness({1280, 900});
    harness.fixture.setCatalog(test::generatedCatalog(600));
    PersistentState state = harness.model().state();
    for (int key = 1; key <= 600; ++key) state.favorites.insert(std::to_string(key));
    for (int key = 1; key <= 100; ++key) state.history.push_back(std::to_string(key * 5));
    harness.model().setState(state);
    LibraryPage library(harness);
    ASSERT_NE(library.page(), nullptr);
    QQuickItem* heading = library.named("collectionHeading");
    ASSERT_NE(heading, nullptr);
    const auto headingY = [&] { return heading->mapToScene({0, 0}).y(); };
    const auto clickChip = [&](const QString& section) {
        QQuickItem* chip = library.named("chip-" + section);
        const QPointF centre = chip->mapToScene({chip->width() / 2, chip->height() / 2});
        ASSERT_GT(centre.y(), 0);
        ASSERT_LT(centre.y(), 900) << "the chip is in view";
        harness.click(chip);
        library.settle();
        EXPECT_EQ(harness.model().librarySection(), *fromRawValue<LibrarySection>(section.toStdString()));
    };
    // Scrolled down as a user would, until the chips are near the top.
    QQuickItem* page = library.page();
    page->setProperty("contentY", page->property("contentY").toReal() + headingY() - 120);
    library.settle();
    ASSERT_DOUBLE_EQ(headingY(), 120);

    // A shorter section that still fills the view keeps the chips where they are.
    clickChip("Recently Used");
    EXPECT_DOUBLE_EQ(headingY(), 120);
    // An empty one cannot: the page ends at the view's bottom with the chips and the empty
    // state in view, rather than going back to its top.
    clickChip("Downloaded");
    const qreal atEnd = headingY();
    EXPECT_GT(atEnd, 120);
    EXPECT_LT(atEnd + heading->height(), 900);
    QQuickItem* empty = library.named("libraryEmpty");
    EXPECT_TRUE(empty->isVisible());
    EXPECT_LE(empty->mapToScene({0, empty->height()}).y(), 900);
    const qreal travel = page->property("contentHeight").toReal() - page->property("height").toReal();
    EXPECT_DOUBLE_EQ(page->property("contentY").toReal() - page->property("originY").toReal(), travel)
        << "scrolled to the end";
    // Back to the long section: the page stays where it is.
    clickChip("Saved");
    EXPECT_DOUBLE_EQ(headingY(), atEnd);
    EXPECT_GT(library.liveCards(), 0);
}
