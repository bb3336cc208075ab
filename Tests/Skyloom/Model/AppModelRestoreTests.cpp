// Restoring the saved assignments with the own engine over fake displays: at launch, with
// displays that are gone or wallpapers that are unknown, missing originals, a newer
// apply and a display change meanwhile. Originals are real videos made by ffmpeg.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "Media/MediaFailure.hpp"
#include "Skyloom/Model/AppModel.hpp"
#include "Skyloom/Model/ModelFixture.hpp"
#include "Support/App/EventLoop.hpp"
#include "Support/TestMedia.hpp"
#include "WallpaperCore/Delivery/DeliveryError.hpp"

using namespace vividra;
using vividra::test::ModelFixture;
using vividra::test::TempDir;
namespace fs = std::filesystem;

namespace {

using Assignments = std::map<std::string, std::string>;

using vividra::test::secondScreen;

class AppModelRestoreTest : public testing::Test {
protected:
    // Aurora (11) and Beach (12) have their originals in "Seed"; Remote (15) has none
    // anywhere.
    AppModelRestoreTest() {
        std::vector<Json> records;
        for (const auto& [key, title] : {std::pair{11, "Aurora"}, {12, "Beach"}, {15, "Remote"}}) {
            Json record = test::wallpaperRecord(key, title);
            record["duration_seconds"] = 2.0;
            records.push_back(record);
        }
        fixture.setCatalog(records);
        fs::create_directories(fixture.resources / "Seed");
        for (const char* name : {"Seed/11.mp4", "Seed/12.mp4"}) {
            fs::copy_file(test::sharedClip(), fixture.resources / name);
        }
        fixture.desktop.screens.set({firstScreen(), secondScreen});
    }

    void save(const Assignments& assignments) const {
        PersistentState saved;
        saved.assignments = assignments;
        StateRepository(fixture.data.path()).save(saved);
    }

    platform::DisplayScreen firstScreen() const { return fixture.desktop.screens.screens().front(); }
    std::string firstKey() const { return DesktopEngine::screenID(firstScreen()); }
    static std::string secondKey() { return DesktopEngine::screenID(secondScreen); }

    // The wallpaper of each display's session.
    static Assignments shown(const AppModel& model) {
        Assignments result;
        for (const auto& [key, session] : model.engine().sessions()) result[key] = session->wallpaperID;
        return result;
    }
    ModelFixture fixture;
};

}  // namespace

TEST_F(AppModelRestoreTest, LaunchRestoresTheConnectedDisplaysAndKeepsTheOthersAssignments) {
    // The second display's wallpaper is no longer known; "display-9" is not connected.
    const Assignments saved{{firstKey(), "11"}, {secondKey(), "999"}, {"display-9", "12"}};
    save(saved);
    fixture.desktop.pictures.pictures[firstKey()] = {fs::path("/srv/first.jpg"), {}};
    const auto model = fixture.makeModel();

    test::await(model->restoreAssignments());
    EXPECT_EQ(shown(*model), (Assignments{{firstKey(), "11"}}));
    EXPECT_EQ(model->state().assignments, saved);
    EXPECT_EQ(model->state().previousDesktops, (Assignments{{firstKey(), "file:///srv/first.jpg"}}));
    EXPECT_EQ(ModelFixture::repositoryState(*model).previousDesktops, model->state().previousDesktops);
    EXPECT_FALSE(model->message());
    EXPECT_FALSE(model->toast()) << "a restore shows no toast";
    EXPECT_TRUE(model->state().history.empty()) << "a restore records no recent entry";

    // Restoring again replaces the session and keeps the picture remembered the first time.
    test::await(model->restoreAssignments());
    EXPECT_EQ(shown(*model), (Assignments{{firstKey(), "11"}}));
    // The replaced window closes once the new one has faded in.
    EXPECT_TRUE(test::runUntil([&] { return fixture.desktop.windows.open() == 1; }));
    EXPECT_EQ(model->state().previousDesktops, (Assignments{{firstKey(), "file:///srv/first.jpg"}}));
}

TEST_F(AppModelRestoreTest, AMissingOriginalIsReportedAndTheOtherDisplaysStillRestore) {
    const struct {
        bool onDemand;
        std::string detail;
    } cases[] = {
        {false, mediaFailureText::notDownloaded},
        // The download is tried, and fails here for want of a catalogue to fetch from.
        {true, DeliveryError::unavailable().what()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.onDemand ? "on demand" : "local originals only");
        fixture.setBundle(c.onDemand ? std::map<std::string, std::string>{{"SkyloomOnDemand", "<true/>"}}
                                     : std::map<std::string, std::string>{});
        save({{firstKey(), "15"}, {secondKey(), "12"}});
        const auto model = fixture.makeModel();

        test::await(model->restoreAssignments());
        ASSERT_TRUE(model->message());
        EXPECT_EQ(model->message()->title, "Saved wallpaper is unavailable");
        EXPECT_EQ(model->message()->detail, c.detail);
        EXPECT_EQ(shown(*model), (Assignments{{secondKey(), "12"}}));
        EXPECT_EQ(model->state().assignments.at(firstKey()), "15") << "the assignment stays";
    }
}

TEST_F(AppModelRestoreTest, AnApplyDuringARestoreEndsTheRestoreQuietly) {
    // Without the apply, the second display would end in an alert.
    save({{firstKey(), "11"}, {secondKey(), "15"}});
    fixture.desktop.players.readyAtCreation = false;
    const auto model = fixture.makeModel();
    auto& players = fixture.desktop.players.created;

    auto restore = model->restoreAssignments();
    // The restore waits for the first frame of the first display's video.
    ASSERT_TRUE(test::runUntil([&] { return players.size() == 1; }));
    model->apply(*model->wallpaper("12"), "all", true);
    ASSERT_TRUE(test::runUntil([&] { return players.size() == 3; }));
    for (const auto& player : players) player->ready = true;
    ASSERT_TRUE(test::runUntil([&] {
        fixture.scheduler.advance(DesktopEngine::firstFramePoll);
        return !model->activeOperation();
    }));
    test::await(std::move(restore));

    EXPECT_FALSE(model->message());
    EXPECT_EQ(shown(*model), (Assignments{{firstKey(), "12"}, {secondKey(), "12"}}));
    EXPECT_EQ(model->state().assignments, (Assignments{{firstKey(), "12"}, {secondKey(), "12"}}));
    EXPECT_TRUE(test::runUntil([&] { return fixture.desktop.windows.open() == 2; }));
}

TEST_F(AppModelRestoreTest, ADisplayChangeDuringARestoreRestoresTheNewDisplayToo) {
    save({{firstKey(), "11"}, {secondKey(), "12"}});
    fixture.desktop.screens.set({firstScreen()});
    const auto model = fixture.makeModel();

    auto launch = model->restoreAssignments();
    // The second display comes back while the first one is being restored.
    fixture.desktop.screens.set({firstScreen(), secondScreen});
    EXPECT_EQ(model->displays().size(), 2u);
    test::await(std::move(launch));
    ASSERT_TRUE(test::runUntil([&] { return shown(*model).size() == 2; }));
    for (int turn = 0; turn < 20; ++turn) test::runOneTurn();

    EXPECT_EQ(shown(*model), (Assignments{{firstKey(), "11"}, {secondKey(), "12"}}));
    EXPECT_TRUE(test::runUntil([&] { return fixture.desktop.windows.open() == 2; })) << "one window per display";
    EXPECT_FALSE(model->message());
}
