// Playlist cards on the Library page's rail in a window on a real X display over a real
// model: "Play" makes the card's playlist the saved automation and moves "Stop" and the
// ring; an empty playlist offers "Add Wallpapers", which opens the editor; a first id the
// model does not know shows the placeholder and its "Play" is refused; the delete
// question names the playlist verbatim, stays open while the state changes, and either
// deletes it (stopping it first) or, cancelled, changes nothing.
#include <gtest/gtest.h>

#include <QColor>
#include <QCoreApplication>
#include <QPointer>
#include <QQuickItem>

#include <algorithm>

#include "ExploreFixture.hpp"
#include "Support/App/EventLoop.hpp"
#include "Skyloom/Views/Design/Design.hpp"
#include "Support/App/ViewHarness.hpp"

using namespace vividra;
using test::ViewHarness;

namespace {

const std::string firstID = "11111111-1111-4111-8111-111111111111";
const std::string secondID = "22222222-2222-4222-8222-222222222222";
const std::string emptyID = "33333333-3333-4333-8333-333333333333";

class Rail {
public:
    Rail(ViewHarness& harness, std::vector<WallpaperPlaylist> playlists) : harness_(harness) {
        PersistentState state = harness.model().state();
        state.playlists = std::move(playlists);
        harness.model().setState(state);
        page_ = harness.load("Library/LibraryView.qml");
        test::settle(harness);
    }
    bool loaded() const { return page_ != nullptr; }
    QQuickItem* card(const std::string& id) const {
        return test::findNamed(page_->property("headerItem").value<QQuickItem*>(),
                               QString::fromStdString("playlist-" + id));
    }
    QQuickItem* part(const std::string& id, const QString& name) const { return test::findNamed(card(id), name); }
    QString control(const std::string& id) const { return part(id, "playlistPrimary")->property("text").toString(); }
    QString symbol(const std::string& id) const { return part(id, "playlistPrimary")->property("symbol").toString(); }
    int ring(const std::string& id) const {
        return part(id, "playlistRing")->property("border").value<QObject*>()->property("width").toInt();
    }
    QObject* dialog(const std::string& id) const { return card(id)->findChild<QObject*>("playlistDeleteDialog"); }
    bool dialogOpen(const std::string& id) const { return dialog(id)->property("visible").toBool(); }
    // Scrolls the rail so that the card is in view, as a user would, and presses its control.
    void press(const std::string& id) const {
        QQuickItem* rail = test::findNamed(page_->property("headerItem").value<QQuickItem*>(), "playlistRail");
        rail->setProperty("contentX", std::max(card(id)->x() - 52, 0.0));
        test::settle(harness_);
        harness_.click(part(id, "playlistPrimary"));
        test::settle(harness_);
    }
    // Picks an item of the card's options menu.
    void chooseOption(const std::string& id, const QString& item) const {
        harness_.click(part(id, "playlistOptions"));
        QObject* menu = card(id)->findChild<QObject*>("playlistMenu");
        ASSERT_TRUE(test::runUntil([&] { return menu->property("opened").toBool(); }));
        EXPECT_EQ(test::menuTitles(menu), QStringList({"Edit Playlist…", "Delete Playlist…"}));
        // The destructive item stands out in red.
        const auto textColour = [&](const QString& title) {
            return test::menuItem(menu, title)->property("textColor").value<QColor>();
        };
        EXPECT_EQ(textColour("Delete Playlist…"), harness_.context().design().favorite());
        EXPECT_NE(textColour("Edit Playlist…"), textColour("Delete Playlist…"));
        harness_.click(test::menuItem(menu, item));
        test::settle(harness_);
    }
    void chooseDelete(const std::string& id) const {
        chooseOption(id, "Delete Playlist…");
        ASSERT_TRUE(test::runUntil([&] { return dialogOpen(id) && dialog(id)->property("opened").toBool(); }));
    }
    void answer(const std::string& id, const QString& button) const {
        // The card leaves the rail as soon as its playlist goes: hold on to its question.
        const QPointer<QObject> question = dialog(id);
        harness_.click(test::findNamed(question->property("contentItem").value<QQuickItem*>(), button));
        ASSERT_TRUE(test::runUntil([&] { return !question || !question->property("visible").toBool(); }));
        // A card whose playlist went is deleted later: let that happen now.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        test::settle(harness_);
    }

private:
    ViewHarness& harness_;
    QQuickItem* page_ = nullptr;
};

}  // namespace

TEST(PlaylistCardTest, PlayMovesStopAndTheRingAndAnEmptyPlaylistOpensTheEditor) {
    ViewHarness harness({1280, 800});
    Rail rail(harness, {WallpaperPlaylist(firstID, "Morning", {"1", "2"}, 300, false),
                        WallpaperPlaylist(secondID, "Evening", {"2"}, 90.5, false),
                        WallpaperPlaylist(emptyID, "Later", {}, 300, false)});
    ASSERT_TRUE(rail.loaded());
    EXPECT_EQ(rail.part(firstID, "playlistSummary")->property("text").toString(), "2 wallpapers · every 300s");
    EXPECT_EQ(rail.part(secondID, "playlistSummary")->property("text").toString(), "1 wallpaper · every 90s");
    EXPECT_TRUE(rail.part(firstID, "playlistPoster")->isVisible());
    EXPECT_FALSE(rail.part(emptyID, "playlistPoster")->isVisible());
    EXPECT_TRUE(rail.part(emptyID, "playlistPlaceholder")->isVisible());

    rail.press(secondID);
    PersistentState saved = test::ModelFixture::repositoryState(harness.model());
    EXPECT_EQ(saved.automation, AutomationMode::playlist);
    EXPECT_EQ(saved.activePlaylist, secondID);
    EXPECT_EQ(rail.control(secondID), "Stop");
    EXPECT_EQ(rail.ring(secondID), 2);
    EXPECT_EQ(rail.control(firstID), "Play");
    EXPECT_EQ(rail.ring(firstID), 1);

    rail.press(firstID);
    EXPECT_EQ(test::ModelFixture::repositoryState(harness.model()).activePlaylist, firstID);
    EXPECT_EQ(rail.control(firstID), "Stop");
    EXPECT_EQ(rail.ring(firstID), 2);
    EXPECT_EQ(rail.control(secondID), "Play");
    EXPECT_EQ(rail.ring(secondID), 1);

    // Another automation mode with the playlist still named as active: idle.
    PersistentState state = harness.model().state();
    state.automation = AutomationMode::dayNight;
    harness.model().setState(state);
    test::settle(harness);
    EXPECT_EQ(rail.control(firstID), "Play");
    EXPECT_EQ(rail.ring(firstID), 1);

    EXPECT_EQ(rail.control(emptyID), "Add Wallpapers");
    rail.press(emptyID);
    ASSERT_TRUE(harness.model().editingPlaylist().has_value());
    EXPECT_EQ(harness.model().editingPlaylist()->id, emptyID);
    EXPECT_FALSE(harness.model().picker().has_value()) << "the editor, not a picker";
}

TEST(PlaylistCardTest, DeleteQuestionNamesThePlaylistVerbatimAndSurvivesChangesOfTheState) {
    ViewHarness harness({1280, 800});
    const std::string name = "Evening “calm” %2 %1";
    Rail rail(harness, {WallpaperPlaylist(firstID, name, {"1", "2"}, 300, false),
                        WallpaperPlaylist(secondID, "Other", {"2"}, 300, false)});
    ASSERT_TRUE(rail.loaded());
    rail.press(firstID);
    QQuickItem* card = rail.card(firstID);

    rail.chooseDelete(firstID);
    const QString title = QString::fromStdString("Delete “" + name + "”?");
    EXPECT_EQ(rail.dialog(firstID)->property("title").toString(), title);
    // The question, its message, then the destructive button before "Cancel".
    QStringList names;
    for (const auto& node : harness.accessibilityTree()) names << node.name;
    const auto at = [&](const QString& text) { return names.indexOf(text); };
    EXPECT_GE(at(title), 0) << names.join(" | ").toStdString();
    EXPECT_GT(at("Your wallpaper files and saved wallpapers will remain in the library."), at(title));
    EXPECT_GT(at("Delete Playlist"), at("Your wallpaper files and saved wallpapers will remain in the library."));
    EXPECT_GT(at("Cancel"), at("Delete Playlist"));
    // The state changes under the open question: the card and its question stay.
    harness.model().toggleFavorite(*harness.model().wallpaper("2"));
    harness.model().startPlaylist(harness.model().state().playlists[1]);
    test::settle(harness);
    EXPECT_EQ(rail.card(firstID), card);
    EXPECT_TRUE(rail.dialogOpen(firstID));

    rail.answer(firstID, "deleteDialogCancel");
    PersistentState saved = test::ModelFixture::repositoryState(harness.model());
    EXPECT_EQ(saved.playlists.size(), 2u);
    EXPECT_EQ(saved.activePlaylist, secondID);

    rail.press(firstID);
    rail.chooseDelete(firstID);
    rail.answer(firstID, "deleteDialogConfirm");
    saved = test::ModelFixture::repositoryState(harness.model());
    EXPECT_EQ(saved.automation, AutomationMode::none);
    EXPECT_EQ(saved.activePlaylist, std::nullopt);
    ASSERT_EQ(saved.playlists.size(), 1u);
    EXPECT_EQ(saved.playlists[0].id, secondID);
    EXPECT_EQ(rail.card(firstID), nullptr);
}

TEST(PlaylistCardTest, AFirstWallpaperNobodyKnowsShowsThePlaceholderAndPlayIsRefused) {
    ViewHarness harness({1280, 800});
    const std::string longName(160, 'W');
    Rail rail(harness, {WallpaperPlaylist(firstID, longName, {"999", "1"}, 300, false),
                        WallpaperPlaylist(emptyID, "Later", {}, 300, false)});
    ASSERT_TRUE(rail.loaded());
    // The state still names the empty playlist as the one playing.
    PersistentState state = harness.model().state();
    state.automation = AutomationMode::playlist;
    state.activePlaylist = emptyID;
    harness.model().setState(state);
    test::settle(harness);

    const struct {
        const std::string& id;
        bool placeholder;
        const char *summary, *control, *symbol;
        int ring;
    } cards[] = {
        // Only the first id is looked at; the summary still counts it.
        {firstID, true, "2 wallpapers · every 300s", "Play", "play.fill", 1},
        // Empty and playing: the selected ring, and the editor rather than "Stop".
        {emptyID, true, "0 wallpapers · every 300s", "Add Wallpapers", "plus", 2},
    };
    for (const auto& expected : cards) {
        EXPECT_EQ(rail.part(expected.id, "playlistPlaceholder")->isVisible(), expected.placeholder);
        EXPECT_NE(rail.part(expected.id, "playlistPoster")->isVisible(), expected.placeholder);
        EXPECT_EQ(rail.part(expected.id, "playlistSummary")->property("text").toString(), expected.summary);
        EXPECT_EQ(rail.control(expected.id), expected.control);
        EXPECT_EQ(rail.symbol(expected.id), expected.symbol);
        EXPECT_EQ(rail.ring(expected.id), expected.ring);
    }
    QQuickItem* name = rail.part(firstID, "playlistName");
    EXPECT_EQ(name->property("lineCount").toInt(), 1) << "a long name stays on one line";
    EXPECT_TRUE(name->property("truncated").toBool());

    rail.press(firstID);
    ASSERT_TRUE(harness.model().message().has_value());
    EXPECT_EQ(harness.model().message()->title, "Add wallpapers first");
    EXPECT_EQ(harness.model().message()->detail, "Choose at least one wallpaper before playing this playlist.");
    const PersistentState saved = test::ModelFixture::repositoryState(harness.model());
    EXPECT_EQ(saved.automation, AutomationMode::playlist);
    EXPECT_EQ(saved.activePlaylist, emptyID) << "the state is unchanged";
    EXPECT_EQ(rail.control(firstID), "Play");
    EXPECT_EQ(rail.ring(firstID), 1);

    rail.chooseOption(firstID, "Edit Playlist…");
    ASSERT_TRUE(harness.model().editingPlaylist().has_value());
    EXPECT_EQ(harness.model().editingPlaylist()->id, firstID);
    EXPECT_EQ(harness.model().editingPlaylist()->wallpaperIDs, (std::vector<std::string>{"999", "1"}));
}
