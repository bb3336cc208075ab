// The media block's screen part on a fake desktop: the still as the desktop picture, the
// window list text, playback, the sample entry, pause, resume and stop, the former picture
// and its options put back, the block's one exit when the apply throws, and a run stopped
// in the middle of its playback sample.
#include <QTimer>

#include <gtest/gtest.h>

#include <optional>
#include <set>

#include "Platform/FileSystem/Files.hpp"
#include "Skyloom/SelfCheck/MediaBlockFixture.hpp"
#include "Skyloom/SelfCheck/SelfCheck.hpp"

namespace {

namespace SelfCheck = vividra::SelfCheck;
namespace test = vividra::test;
namespace fs = std::filesystem;
using vividra::Json;
using vividra::platform::FakeDesktopPicture;

class SelfCheckDesktop : public testing::Test, public test::MediaBlockFixture {
protected:
    // Runs the block and returns the main screen's picture as it was right after the screen
    // part and its restore.
    std::optional<FakeDesktopPicture::Entry> pictureAfterScreenPart(vividra::AppModel& model,
                                                                    std::vector<Json>& entries) {
        SelfCheck::CheckList checks;
        std::optional<FakeDesktopPicture::Entry> seen;
        bool looked = false;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (looked || checks.entries.empty() || checks.entries.back().value("name", "") != "system-wallpaper-survives-player-stop")
                return;
            looked = true;
            const auto found = desktop.pictures.pictures.find(screenKey());
            if (found != desktop.pictures.pictures.end()) seen = found->second;
        });
        // The restore follows the screen part's last record in the same stretch; the import
        // that comes next waits for its copy, and the picture is read meanwhile.
        watch.start(0);
        runBlock(model, checks);
        EXPECT_TRUE(looked);
        entries = checks.entries;
        return seen;
    }
};

TEST_F(SelfCheckDesktop, TheWholeBlockPassesAndTheFormerPictureComesBackWithItsOptions) {
    const auto model = makeModel();
    std::vector<Json> entries;
    const auto restored = pictureAfterScreenPart(*model, entries);

    ASSERT_EQ(test::entryNames(entries), test::wholeBlockNames());
    for (const Json& entry : entries) EXPECT_EQ(entry["pass"], true) << entry.dump();
    EXPECT_EQ(entries.front()["detail"], "(3840, 2160, 15.0)");

    const std::string window = test::entryNamed(entries, "desktop-window")["detail"];
    EXPECT_TRUE(window.starts_with("[[") && window.ends_with("]]")) << window;
    EXPECT_NE(window.find("\"ignoresMouse\": true"), std::string::npos) << window;
    EXPECT_NE(window.find("\"canBecomeKey\": false"), std::string::npos) << window;

    const Json sample = test::entryNamed(entries, "steady-4k-playback-sample");
    std::set<std::string> keys;
    for (const auto& [key, value] : sample.items()) keys.insert(key);
    EXPECT_EQ(keys, (std::set<std::string>{"cpuPercentOneCore", "detail", "maxResidentBytes", "name", "pass",
                                           "sampleSeconds"}));
    EXPECT_TRUE(sample["maxResidentBytes"].is_number_integer());
    EXPECT_GT(sample["maxResidentBytes"].get<std::int64_t>(), 1 << 20);  // bytes, not kilobytes
    EXPECT_GE(sample["cpuPercentOneCore"].get<double>(), 0.0);
    EXPECT_GT(sample["sampleSeconds"].get<double>(), 0.0);

    // The screen part's player was played, paused, played again and ended by the stop.
    ASSERT_GE(desktop.players.created.size(), 1U);
    EXPECT_TRUE(desktop.players.created.front()->destroyed);

    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->file, previousPicture);
    EXPECT_EQ(restored->options, previousOptions);
    // The still of the apply was the picture in between, made in the data folder.
    const auto& writes = desktop.pictures.writes;
    ASSERT_GE(writes.size(), 2U);
    EXPECT_EQ(writes[0].second.parent_path(), data / "Desktop Stills");
    EXPECT_EQ(writes[1].second, previousPicture);
}

TEST_F(SelfCheckDesktop, WithoutAFormerPictureTheStillStays) {
    desktop.pictures.pictures.clear();
    const auto model = makeModel();
    std::vector<Json> entries;
    const auto left = pictureAfterScreenPart(*model, entries);
    EXPECT_EQ(test::entryNamed(entries, "system-wallpaper-survives-player-stop")["pass"], true);
    ASSERT_TRUE(left);
    EXPECT_EQ(left->file.parent_path(), data / "Desktop Stills");
}

TEST_F(SelfCheckDesktop, AnErrorOfTheApplyEndsTheBlockAfterTheFormerPictureIsBack) {
    const struct {
        const char* name;
        bool playerFails;
        bool pictureRefused;
    } cases[] = {{"a player that fails", true, false}, {"a desktop that refuses every picture", false, true}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        test::MediaBlockFixture fixture;
        fixture.desktop.players.failAtCreation = row.playerFails;
        if (row.pictureRefused) fixture.desktop.pictures.refused.insert(fixture.screenKey());
        const auto model = fixture.makeModel();
        const std::vector<Json> entries = fixture.runBlock(*model);

        ASSERT_EQ(test::entryNames(entries), (std::vector<std::string>{"rain-original-media", "media-integration"}));
        EXPECT_EQ(entries[1]["pass"], false);
        EXPECT_FALSE(entries[1]["detail"].get<std::string>().empty());
        EXPECT_TRUE(model->engine().sessions().empty());
        const auto& picture = fixture.desktop.pictures.pictures.at(fixture.screenKey());
        EXPECT_EQ(picture.file, fixture.previousPicture);
        EXPECT_EQ(picture.options, fixture.previousOptions);
        if (row.playerFails) {
            EXPECT_EQ(entries[1]["detail"], vividra::DesktopEngine::frameFailureText);
            // The restore asked for the former picture even though the apply changed nothing.
            ASSERT_EQ(fixture.desktop.pictures.writes.size(), 1U);
            EXPECT_EQ(fixture.desktop.pictures.writes[0].second, fixture.previousPicture);
        } else {
            // The refused restore left no trace.
            EXPECT_TRUE(fixture.desktop.pictures.writes.empty());
        }
    }
}

TEST_F(SelfCheckDesktop, WithoutAScreenTheImportFollowsTheProbe) {
    desktop.screens.set({});
    const auto model = makeModel();
    const std::vector<Json> entries = runBlock(*model);
    const std::vector<std::string> names = test::entryNames(entries);
    ASSERT_GE(names.size(), 2U);
    EXPECT_EQ(names[0], "rain-original-media");
    EXPECT_EQ(names[1], "import-original");
    for (const std::string& name : test::screenBlockNames) EXPECT_EQ(std::ranges::count(names, name), 0) << name;
    EXPECT_TRUE(desktop.players.created.empty());
    EXPECT_TRUE(desktop.pictures.writes.empty());
}

TEST_F(SelfCheckDesktop, AStopDuringThePlaybackSampleEndsTheRunWithTheFormerPictureBackAndAFailedReport) {
    const auto model = makeModel();
    const test::TempDir home;
    std::stop_source stop;
    SelfCheck::Options options{.ownedHost = "media.vividra.example", .home = home.path(), .userName = "alice",
                               .systemVersion = "15.0.0"};
    std::string printed;
    options.print = [&printed](const std::string& text) { printed += text; };
    options.stop = stop.get_token();
    // The still is the desktop picture from the apply on; the stop comes 1 s into the
    // 8 s sample that follows the 2 s settle.
    std::optional<std::chrono::nanoseconds> applied;
    const bool passed = drive(SelfCheck::run(*model, options), [&] {
        if (!applied && !desktop.pictures.writes.empty()) applied = scheduler.now();
        if (applied && scheduler.now() - *applied >= std::chrono::seconds(3)) stop.request_stop();
    });

    EXPECT_FALSE(passed);
    // What was put back: the former picture with its options, no player left.
    const auto& picture = desktop.pictures.pictures.at(screenKey());
    EXPECT_EQ(picture.file, previousPicture);
    EXPECT_EQ(picture.options, previousOptions);
    EXPECT_TRUE(model->engine().sessions().empty());
    ASSERT_EQ(desktop.players.created.size(), 1U);
    EXPECT_TRUE(desktop.players.created.front()->destroyed);
    // Nothing after the stop ran: no import, no apply of the model's own.
    EXPECT_TRUE(model->state().imports.empty());
    EXPECT_TRUE(model->state().assignments.empty());

    // The report: the records made before the stop, then the interruption.
    const std::string file = vividra::platform::files::read(model->dataRoot() / "self-check.json");
    EXPECT_EQ(printed, file + "\n");
    const Json report = Json::parse(file);
    std::vector<std::string> names;
    for (const Json& entry : report["checks"]) names.push_back(entry["name"]);
    const std::vector<std::string> expected{
        "catalog-count", "unique-identities", "original-home-first-item", "category-count", "home-has-no-empty-rows",
        "home-ends-with-categories", "home-has-a-curated-row", "home-rows-are-unique", "new-arrivals-are-the-newest",
        "offline-search", "all-posters", "rain-original-media", "video-sets-durable-system-wallpaper",
        "desktop-window", "desktop-player-playing", "run-interrupted"};
    EXPECT_EQ(names, expected);
    EXPECT_EQ(report["checks"].back(),
              Json({{"name", "run-interrupted"},
                    {"pass", false},
                    {"detail", "Cancelled by a signal (SIGTERM or SIGINT) before every check had run."}}));
    EXPECT_GE(report["failed"].get<int>(), 1);
}

}  // namespace
