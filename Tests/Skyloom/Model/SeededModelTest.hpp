#pragma once
// A model test whose catalogue wallpapers Aurora (11), Beach (12) and Coast (13) have
// real originals, made once by ffmpeg, in the resources' "Seed", so that an apply
// succeeds; usage counting is allowed, so "wallpapers_applied" counts the applies.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "Skyloom/Model/AppModel.hpp"
#include "Skyloom/Model/ModelFixture.hpp"
#include "Support/App/EventLoop.hpp"
#include "Support/TestMedia.hpp"

namespace vividra::test {

class SeededModelTest : public testing::Test {
protected:
    SeededModelTest() {
        std::vector<Json> records;
        for (const auto& [key, title] : {std::pair{11, "Aurora"}, std::pair{12, "Beach"}, std::pair{13, "Coast"}}) {
            Json record = wallpaperRecord(key, title);
            record["duration_seconds"] = 2.0;
            records.push_back(record);
            std::filesystem::create_directories(fixture.resources / "Seed");
            std::filesystem::copy_file(sharedClip(), fixture.resources / ("Seed/" + std::to_string(key) + ".mp4"));
        }
        fixture.setCatalog(records);
        saved.settings.telemetryConsent = TelemetryConsent::granted;
    }

    // A model that starts from `saved`.
    std::unique_ptr<AppModel> makeModel() {
        StateRepository(fixture.data.path()).save(saved);
        return fixture.makeModel();
    }

    static Wallpaper find(const AppModel& model, const std::string& id) { return *model.wallpaper(id); }

    // Runs the event loop until the running apply has ended.
    static void settle(const AppModel& model) {
        ASSERT_TRUE(runUntil([&] { return !model.activeOperation() && !model.operation(); }));
    }

    // How many applies succeeded.
    static std::int64_t applies(const AppModel& model) {
        const auto& counters = model.state().telemetryCounters;
        const auto found = counters.find("wallpapers_applied");
        return found == counters.end() ? 0 : found->second;
    }

    // The wallpaper the first display plays, or "".
    std::string shown(const AppModel& model) const {
        const std::string key = DesktopEngine::screenID(fixture.desktop.screens.screens().front());
        const auto& sessions = model.engine().sessions();
        return sessions.contains(key) ? sessions.at(key)->wallpaperID : "";
    }
    ModelFixture fixture;
    PersistentState saved;
};

}  // namespace vividra::test
