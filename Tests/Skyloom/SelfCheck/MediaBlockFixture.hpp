#pragma once
// A model that knows the media fixture wallpaper, with a 3840 × 2160 original of 15 s in the
// resources' "Seed", the engine's stills in the data folder and a former desktop picture
// with options of its own; the block runs on the manual scheduler.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Skyloom/Model/ModelFixture.hpp"
#include "Skyloom/SelfCheck/MediaChecks.hpp"
#include "Support/App/EventLoop.hpp"
#include "Support/TestMedia.hpp"

namespace vividra::test {

// The fixture's original, made once per test program: a plain 4K picture at 1 frame a second.
inline const std::filesystem::path& rainOriginal() {
    static const TempDir folder;
    static const std::filesystem::path clip =
        makeVideo(folder / "rain.mp4", {.width = 3840, .height = 2160, .seconds = 15.0, .colour = "0x405060",
                                        .frameRate = 1});
    return clip;
}

// The names of the entries, in order.
inline std::vector<std::string> entryNames(const std::vector<Json>& entries) {
    std::vector<std::string> names;
    for (const Json& entry : entries) names.push_back(entry.value("name", ""));
    return names;
}

// The entry of that name, or an empty object.
inline Json entryNamed(const std::vector<Json>& entries, const std::string& name) {
    const auto found = std::ranges::find_if(entries, [&](const Json& entry) { return entry.value("name", "") == name; });
    return found == entries.end() ? Json::object() : *found;
}

// The eight entries of the screen block, in order.
inline const std::vector<std::string> screenBlockNames = {
    "video-sets-durable-system-wallpaper", "desktop-window", "desktop-player-playing", "steady-4k-playback-sample",
    "desktop-pause", "desktop-resume", "desktop-remove", "system-wallpaper-survives-player-stop"};
inline const std::vector<std::string> importNames = {
    "import-original", "favorite-import-persistence", "native-extension-library-contract",
    "native-extension-preserves-original", "native-extension-deduplication", "malformed-import-preserves-library"};
inline const std::vector<std::string> actionNames = {
    "application-apply-action", "live-apply-retains-previous-wallpaper-for-remove", "application-remove-action"};

// Every entry of the block when all of it runs, in order.
inline std::vector<std::string> wholeBlockNames() {
    std::vector<std::string> names = {"rain-original-media"};
    for (const auto* group : {&screenBlockNames, &importNames, &actionNames}) {
        names.insert(names.end(), group->begin(), group->end());
    }
    return names;
}

// Whether each entry of `names` that the block wrote passed, by name.
inline std::map<std::string, bool> outcomesOf(const std::vector<Json>& entries, const std::vector<std::string>& names) {
    std::map<std::string, bool> outcomes;
    for (const std::string& name : names) {
        const Json entry = entryNamed(entries, name);
        if (!entry.empty()) outcomes[name] = entry["pass"].get<bool>();
    }
    return outcomes;
}

class MediaBlockFixture : public ModelFixture {
public:
    MediaBlockFixture() {
        Json record = wallpaperRecord(604414580058732, "Rain on Window");
        record["duration_seconds"] = 15.0;
        record["resolution_width"] = 3840;
        setCatalog({record});
        std::filesystem::create_directories(resources / "Seed");
        std::filesystem::copy_file(rainOriginal(), resources / "Seed/604414580058732.mp4");
        desktop.stillDirectory = data / "Desktop Stills";
        previousPicture = makeImage(desktopFolder / "former.png", 64, 36, "green");
        desktop.pictures.pictures[screenKey()] = {previousPicture, previousOptions};
    }

    std::string screenKey() const { return DesktopEngine::screenID(desktop.screens.screens().front()); }

    // Runs `task` to its end and returns its value. The scheduler's time moves on by 0.1 s
    // only while nothing runs on the worker threads, so that a wait on the clock never
    // outruns work that takes real time (a copy, a decode); `beforeStep` sees each step.
    template <typename T>
    T drive(QCoro::Task<T> task, const std::function<void()>& beforeStep = {}) {
        auto state = std::make_shared<detail::TaskState<T>>();
        auto driver = detail::drive(std::move(task), state);
        const auto idle = [] { return tasks::workerPool().activeThreadCount() == 0; };
        while (!state->done) {
            if (!runUntil([&] { return state->done || (scheduler.pending() > 0 && idle()); }, std::chrono::seconds(120)))
                throw DeadlinePassed();
            runOneTurn();
            if (state->done || scheduler.pending() == 0 || !idle()) continue;
            if (beforeStep) beforeStep();
            scheduler.advance(std::chrono::milliseconds(100));
        }
        if (state->error) std::rethrow_exception(state->error);
        if constexpr (!std::is_void_v<T>) return std::move(*state->value);
    }

    // Runs the media block to its end on the model.
    void runBlock(AppModel& model, SelfCheck::CheckList& checks) { drive(SelfCheck::mediaChecks(model, checks)); }
    std::vector<Json> runBlock(AppModel& model) {
        SelfCheck::CheckList checks;
        runBlock(model, checks);
        return checks.entries;
    }

    std::filesystem::path previousPicture;
    const platform::DesktopPictureOptions previousOptions{.imageScaling = 1, .allowClipping = true};
};

}  // namespace vividra::test
