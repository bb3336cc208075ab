// Removing wallpapers from the targeted displays and pausing playback, with the own
// engine over two fake displays. Originals are real videos made by ffmpeg in "Seed".
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "Skyloom/Model/AppModel.hpp"
#include "Skyloom/Model/ModelFixture.hpp"
#include "Support/App/EventLoop.hpp"
#include "Support/TestMedia.hpp"
#include "WallpaperCore/SystemWallpaper/DesktopImageReadback.hpp"

using namespace vividra;
using vividra::test::ModelFixture;
using vividra::test::TempDir;
namespace fs = std::filesystem;

namespace {

using vividra::test::secondScreen;
// The picture a display gets back when nothing was remembered for it and the system default
// exists.
const fs::path defaultPicture(DesktopImageReadback::systemDefaultPath);

// Fixture with two displays and two video wallpapers whose originals are copies of the same shared
// clip. `playing` builds a fresh model over this fixture for each scenario.
class AppModelRemoveTest : public testing::Test {
protected:
    // Aurora (11) and Beach (12) are videos with their originals in "Seed".
    AppModelRemoveTest() {
        Json aurora = test::wallpaperRecord(11, "Aurora");
        Json beach = test::wallpaperRecord(12, "Beach");
        // The chained assignment gives both records a duration of 2.0 seconds.
        aurora["duration_seconds"] = beach["duration_seconds"] = 2.0;
        fixture.setCatalog({aurora, beach});
        fs::create_directories(fixture.resources / "Seed");
        for (const char* name : {"Seed/11.mp4", "Seed/12.mp4"}) {
            fs::copy_file(test::sharedClip(), fixture.resources / name);
        }
        // The first screen the fake desktop already had is kept, and `secondScreen` is added
        // beside it.
        fixture.desktop.screens.set({fixture.desktop.screens.screens().front(), secondScreen});
    }

    void installDefaultPicture() {
        // Only the system default path reports as existing, so a display with nothing remembered
        // can be reset to that default.
        fixture.fileExists = [](const std::string& path) { return path == DesktopImageReadback::systemDefaultPath; };
    }

    // A model whose displays play `first` and `second` (none: nothing applied there).
    std::unique_ptr<AppModel> playing(std::optional<std::string> first, std::optional<std::string> second) {
        auto model = fixture.makeModel();
        const std::pair<std::optional<std::string>, std::string> targets[] = {{first, firstKey()},
                                                                               {second, secondKey()}};
        for (const auto& [id, key] : targets) {
            if (!id) continue;
            // Waiting until no operation is active lets each apply finish before the next display
            // is applied.
            model->apply(*model->wallpaper(*id), key, true);
            EXPECT_TRUE(test::runUntil([&] { return !model->activeOperation(); }));
        }
        return model;
    }

    std::string firstKey() const { return DesktopEngine::screenID(fixture.desktop.screens.screens().front()); }
    static std::string secondKey() { return DesktopEngine::screenID(secondScreen); }

    // Returns the file last set on that display, or nullopt when no picture was ever set for it.
    std::optional<fs::path> pictureOf(const std::string& key) const {
        const auto& pictures = fixture.desktop.pictures.pictures;
        const auto found = pictures.find(key);
        if (found == pictures.end()) return std::nullopt;
        return found->second.file;
    }
    ModelFixture fixture;
};

}  // namespace

TEST_F(AppModelRemoveTest, RemovingEverythingGivesBackTheFormerPictureOrTheDefault) {
    // The first display showed a picture of its own before; the second nothing known.
    fixture.desktop.pictures.pictures[firstKey()] = {fs::path("/srv/Pictures/Old Sunset.jpg"), {}};
    installDefaultPicture();
    const auto model = playing("11", "12");
    ASSERT_EQ(model->state().previousDesktops.size(), 1u);
    // Captured so the check below can show that the removal bumped the generation exactly once.
    const auto generation = model->restorationGeneration();

    model->remove(std::nullopt);
    EXPECT_EQ(pictureOf(firstKey()), fs::path("/srv/Pictures/Old Sunset.jpg"));
    EXPECT_EQ(pictureOf(secondKey()), defaultPicture);
    EXPECT_TRUE(model->engine().sessions().empty());
    EXPECT_TRUE(model->state().assignments.empty());
    EXPECT_TRUE(model->state().previousDesktops.empty());
    EXPECT_EQ(model->toast(), "Previous wallpaper restored");
    EXPECT_FALSE(model->message());
    EXPECT_EQ(model->restorationGeneration(), generation + 1);
    // The saved repository must match the in-memory state, so the removal was persisted.
    EXPECT_EQ(ModelFixture::repositoryState(*model), model->state());
}

TEST_F(AppModelRemoveTest, TheToastTellsWhatTheDisplaysGotBack) {
    const struct {
        const char* name;
        std::optional<std::string> wallpaper;  // removed; none: everything
        std::string target;                    // "first", "all" or a display that is gone
        bool defaultInstalled;
        const char* toast;
        std::size_t assignmentsLeft;
    } cases[] = {
        {"one display, nothing remembered, the default installed", std::nullopt, "first", true,
         "Desktop reset to the macOS default", 1},
        {"nothing remembered and no default", std::nullopt, "all", false, "Wallpaper removed", 0},
        {"a wallpaper no targeted display shows", "12", "first", true, "Wallpaper removed", 2},
        {"a display that is not connected", std::nullopt, "display-9", true, "Wallpaper removed", 2},
        {"only the displays showing the wallpaper", "11", "all", true, "Desktop reset to the macOS default", 1},
    };
    // Each case starts from empty pictures and an empty saved state, so no former picture is
    // remembered. Whether the default exists depends only on `defaultInstalled`, whatever path is
    // asked.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fixture.desktop.pictures.pictures.clear();
        StateRepository(fixture.data.path()).save(PersistentState{});
        fixture.fileExists = [&](const std::string&) { return c.defaultInstalled; };
        const auto model = playing("11", "12");
        // "first" becomes the first display's key. "all" and "display-9" are passed as they are.
        model->setTargetDisplay(c.target == "first" ? firstKey() : c.target);
        const auto generation = model->restorationGeneration();
        // Counting writes beforehand lets a case without a default show that the removal wrote no
        // picture.
        const auto before = fixture.desktop.pictures.writes.size();

        // Example: removing 12 with the first display targeted touches nothing, since that display
        // shows 11, so both assignments stay. Removing 11 from "all" leaves only the second
        // display's 12.
        model->remove(c.wallpaper ? model->wallpaper(*c.wallpaper) : std::nullopt);
        EXPECT_EQ(model->toast(), c.toast);
        EXPECT_EQ(model->state().assignments.size(), c.assignmentsLeft);
        EXPECT_EQ(model->engine().sessions().size(), c.assignmentsLeft);
        EXPECT_EQ(model->restorationGeneration(), generation + 1) << "the running operation is cancelled";
        if (!c.defaultInstalled) EXPECT_EQ(fixture.desktop.pictures.writes.size(), before) << "no picture to set";
        // Every case that leaves one assignment has taken away the display showing 11, so the
        // survivor is always 12.
        if (c.assignmentsLeft == 1) EXPECT_EQ(model->state().assignments.begin()->second, "12");
    }
}

TEST_F(AppModelRemoveTest, ARefusedPictureKeepsThatDisplayAsItWas) {
    fixture.desktop.pictures.pictures[firstKey()] = {fs::path("/srv/first.jpg"), {}};
    fixture.desktop.pictures.pictures[secondKey()] = {fs::path("/srv/second.jpg"), {}};
    // Both displays play 11, so removing 11 reaches both of them.
    const auto model = playing("11", "11");
    // The refusal is set only after playback starts, so only the removal's picture writes are
    // refused.
    fixture.desktop.pictures.refused = {firstKey()};

    model->remove(model->wallpaper("11"));
    ASSERT_TRUE(model->message());
    EXPECT_EQ(model->message()->title, "Could not restore previous wallpaper");
    EXPECT_FALSE(model->message()->detail.empty());
    EXPECT_TRUE(model->engine().sessions().contains(firstKey()));
    EXPECT_EQ(model->state().assignments, (std::map<std::string, std::string>{{firstKey(), "11"}}));
    // The remembered picture is kept as a file URL of its path.
    EXPECT_EQ(model->state().previousDesktops,
              (std::map<std::string, std::string>{{firstKey(), "file:///srv/first.jpg"}}));
    // The other display was still handled.
    EXPECT_EQ(pictureOf(secondKey()), fs::path("/srv/second.jpg"));
    EXPECT_FALSE(model->engine().sessions().contains(secondKey()));
    EXPECT_EQ(model->toast(), "Previous wallpaper restored");
}

TEST_F(AppModelRemoveTest, ARememberedAddressThatIsNoFileCountsAsNone) {
    installDefaultPicture();
    const auto model = playing("11", std::nullopt);
    PersistentState state = model->state();
    // A remembered entry that is a web address, not a file URL, is treated as if nothing were
    // remembered. The default is set in its place and the entry is dropped.
    state.previousDesktops[firstKey()] = "https://example.com/picture.jpg";
    model->setState(state);
    model->setTargetDisplay(firstKey());

    model->remove(std::nullopt);
    EXPECT_EQ(pictureOf(firstKey()), defaultPicture);
    EXPECT_EQ(model->toast(), "Desktop reset to the macOS default");
    EXPECT_TRUE(model->state().previousDesktops.empty());
}

TEST_F(AppModelRemoveTest, RemovingStopsTheAutomation) {
    const auto model = playing("11", std::nullopt);
    PersistentState state = model->state();
    state.automation = AutomationMode::dayNight;
    model->setState(state);
    // Wallpaper 12 is on no display, so the assignment stays, yet the automation is still switched
    // off.
    model->remove(model->wallpaper("12"));
    EXPECT_EQ(model->state().automation, AutomationMode::none);
    EXPECT_EQ(model->state().assignments.size(), 1u);
}

TEST_F(AppModelRemoveTest, PausingTwiceReturnsEverySessionToPlaying) {
    const auto model = playing("11", "12");
    int menus = 0;
    model->setMenuChanged([&] { ++menus; });
    // Counts players that are playing and not destroyed, over every player the fake desktop
    // created.
    const auto playingPlayers = [&] {
        int count = 0;
        for (const auto& player : fixture.desktop.players.created) count += player->playing && !player->destroyed;
        return count;
    };
    ASSERT_EQ(playingPlayers(), 2);

    // Each toggle flips the model's pause and the engine's policy, and fires the menu callback
    // once.
    model->togglePause();
    EXPECT_TRUE(model->manuallyPaused());
    EXPECT_TRUE(model->engine().policy().manuallyPaused);
    EXPECT_EQ(playingPlayers(), 0);
    EXPECT_EQ(menus, 1);

    model->togglePause();
    EXPECT_FALSE(model->manuallyPaused());
    EXPECT_EQ(playingPlayers(), 2);
    EXPECT_EQ(menus, 2);
    EXPECT_FALSE(model->message());
    // Unsupported here, so the shared configuration was never written.
    EXPECT_FALSE(fs::exists(model->nativeDesktop().documentPath()));
}
