// The launch's choices (mode, scratch data folder, display, what a launch was given to open) and
// the dispatch to the check modes: which entry point runs, on which data folder, with the
// launch span closed or not, how each ends the process, and what SIGTERM and SIGINT do.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <regex>
#include <stop_token>

#include "Platform/Concurrency/Cancellation.hpp"
#include "Platform/Logging/Log.hpp"
#include "Skyloom/Concurrency/Tasks.hpp"
#include "Skyloom/Shell/CheckDataFolder.hpp"
#include "Skyloom/Shell/LaunchChoices.hpp"
#include "Skyloom/Shell/TerminationSignals.hpp"
#include "Skyloom/Shell/ShellFixture.hpp"
#include "Support/Environment.hpp"
#include "Support/TestMedia.hpp"
#include "WallpaperCore/Diagnostics/PerformanceRecorder.hpp"

namespace {

namespace fs = std::filesystem;
namespace launch = vividra::launch;
namespace test = vividra::test;
namespace json = vividra::json;
using vividra::AppModel;
using vividra::PerformanceRecorder;
using vividra::PerformanceSpan;
using Mode = launch::Mode;

// The flags are checked in a fixed order, not by position: the rows put render-views ahead of
// benchmark and self-check, and delivery-check ahead of energy. --benchmark-cold selects the
// benchmark mode, while --benchmark-count alone selects nothing.
TEST(LaunchDispatchChoices, TheFirstArgumentInDispatchOrderChoosesTheMode) {
    const struct {
        std::vector<std::string> arguments;
        Mode mode;
    } cases[] = {
        {{"Vividra"}, Mode::normal},
        {{"Vividra", "--render-views"}, Mode::renderViews},
        {{"Vividra", "--benchmark"}, Mode::benchmark},
        {{"Vividra", "--benchmark-cold", "--benchmark-count", "3"}, Mode::benchmark},
        {{"Vividra", "--delivery-check"}, Mode::deliveryCheck},
        {{"Vividra", "--energy", "--energy-seconds", "5"}, Mode::energy},
        {{"Vividra", "--self-check"}, Mode::selfCheck},
        // Dispatch order, not argument order.
        {{"Vividra", "--self-check", "--render-views"}, Mode::renderViews},
        {{"Vividra", "--energy", "--delivery-check"}, Mode::deliveryCheck},
        {{"Vividra", "--self-check", "--benchmark"}, Mode::benchmark},
        // Whole, case-sensitive words only.
        {{"Vividra", "--Self-Check"}, Mode::normal},
        {{"Vividra", "--self-check=1"}, Mode::normal},
        {{"Vividra", "-self-check"}, Mode::normal},
        {{"Vividra", "--benchmark-count"}, Mode::normal},
        {{"Vividra", "vividra://library"}, Mode::normal},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(launch::mode(row.arguments), row.mode) << testing::PrintToString(row.arguments);
    }
}

// The scratch flag is chosen apart from the mode. "--self-check --render-views" runs the render
// mode but still asks for a scratch folder for --self-check, and with both --self-check and
// --benchmark-cold the benchmark's flag is returned.
TEST(LaunchDispatchChoices, ScratchDataFolderForTheSelfCheckDeliveryCheckAndColdBenchmarkOnly) {
    const struct {
        std::vector<std::string> arguments;
        std::optional<std::string_view> check;
    } cases[] = {
        {{"Vividra"}, std::nullopt},
        {{"Vividra", "--benchmark"}, std::nullopt},
        {{"Vividra", "--render-views"}, std::nullopt},
        {{"Vividra", "--energy"}, std::nullopt},
        {{"Vividra", "--benchmark-cold"}, "--benchmark-cold"},
        {{"Vividra", "--delivery-check"}, "--delivery-check"},
        {{"Vividra", "--self-check"}, "--self-check"},
        // The render mode on a scratch folder: the folder follows its own list.
        {{"Vividra", "--self-check", "--render-views"}, "--self-check"},
        {{"Vividra", "--self-check", "--benchmark-cold"}, "--benchmark-cold"},
        {{"Vividra", "--SELF-CHECK"}, std::nullopt},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(launch::scratchCheck(row.arguments), row.check) << testing::PrintToString(row.arguments);
    }
}

// The probe reports whether the named X display answers. It is called only when DISPLAY is
// non-empty, and then once with DISPLAY verbatim; WAYLAND_DISPLAY is never probed. Where the
// normal launch refuses, every check mode goes offscreen instead, with its own line prefix. With
// neither variable set, that line is empty.
TEST(LaunchDispatchChoices, TheDisplayChoiceAsksTheXDisplayOnlyWhenDISPLAYNamesOne) {
    using Action = launch::DisplayAction;
    const std::string unreachable = "the display \":99\" (DISPLAY) cannot be reached.";
    const std::string waylandAlone =
        "DISPLAY is not set, and the Wayland display \"wayland-0\" (WAYLAND_DISPLAY) cannot be used, as this build "
        "draws on X11 only.";
    const struct {
        std::string display;
        std::string waylandDisplay;
        bool answers;
        // The normal launch's choice, and every check mode's.
        launch::DisplayChoice normal;
        launch::DisplayChoice check;
    } cases[] = {
        {"", "", false, {Action::refuse, std::string(launch::missingDisplay)}, {Action::offscreen, ""}},
        {":0", "", true, {Action::asConfigured, ""}, {Action::asConfigured, ""}},
        {":0", "wayland-0", true, {Action::asConfigured, ""}, {Action::asConfigured, ""}},
        {":99", "", false, {Action::refuse, "Vividra needs a display: " + unreachable},
         {Action::offscreen, "The check runs without a screen: " + unreachable}},
        // Qt would still take DISPLAY, not the Wayland display: this build has no Wayland platform.
        {":99", "wayland-0", false, {Action::refuse, "Vividra needs a display: " + unreachable},
         {Action::offscreen, "The check runs without a screen: " + unreachable}},
        {"", "wayland-0", true, {Action::refuse, "Vividra needs a display: " + waylandAlone},
         {Action::offscreen, "The check runs without a screen: " + waylandAlone}},
        // A name is quoted on the line, never allowed to break it.
        {"host:1\n\x1b[2J", "", false,
         {Action::refuse, "Vividra needs a display: the display \"host:1\\n\\x1b[2J\" (DISPLAY) cannot be reached."},
         {Action::offscreen, "The check runs without a screen: the display \"host:1\\n\\x1b[2J\" (DISPLAY) cannot be reached."}},
        {"", "w\r1", true,
         {Action::refuse, "Vividra needs a display: DISPLAY is not set, and the Wayland display \"w\\r1\" "
                          "(WAYLAND_DISPLAY) cannot be used, as this build draws on X11 only."},
         {Action::offscreen, "The check runs without a screen: DISPLAY is not set, and the Wayland display \"w\\r1\" "
                             "(WAYLAND_DISPLAY) cannot be used, as this build draws on X11 only."}},
    };
    for (const auto& row : cases) {
        // Every mode but the normal launch is expected to choose as a check mode.
        for (const Mode mode : {Mode::normal, Mode::renderViews, Mode::benchmark, Mode::deliveryCheck, Mode::energy,
                                Mode::selfCheck}) {
            // The mode is traced as its integer value.
            SCOPED_TRACE(testing::PrintToString(row.display) + " " + testing::PrintToString(row.waylandDisplay) + " " +
                         std::to_string(static_cast<int>(mode)));
            std::vector<std::string> asked;
            const launch::DisplayChoice choice =
                launch::displayChoice(mode, row.display, row.waylandDisplay, [&](std::string_view name) {
                    asked.emplace_back(name);
                    return row.answers;
                });
            const launch::DisplayChoice& expected = mode == Mode::normal ? row.normal : row.check;
            EXPECT_EQ(choice.action, expected.action);
            EXPECT_EQ(choice.line, expected.line);
            EXPECT_EQ(asked, row.display.empty() ? std::vector<std::string>{} : std::vector<std::string>{row.display});
        }
    }
}

TEST(LaunchDispatchChoices, OpenedItemsKeepURLsAndMakeFilePathsAbsoluteFileURLs) {
    const fs::path working = "/home/me/Pictures";
    const struct {
        std::vector<std::string> arguments;
        std::vector<std::string> items;
    } cases[] = {
        {{"Vividra"}, {}},
        // The program's own name is never an item, whatever it looks like.
        {{"vividra://x"}, {}},
        {{"Vividra", "vividra://library", "skyloom:collections"}, {"vividra://library", "skyloom:collections"}},
        {{"Vividra", "a.png", "/srv/b c.jpg"}, {"file:///home/me/Pictures/a.png", "file:///srv/b%20c.jpg"}},
        {{"Vividra", "../x/./y.mov"}, {"file:///home/me/x/y.mov"}},
        {{"Vividra", "--energy-seconds", "-", "file:///a%23b.png"}, {"file:///a%23b.png"}},
        // One letter before a colon is no scheme.
        {{"Vividra", "c:d.png"}, {"file:///home/me/Pictures/c:d.png"}},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(launch::openedItems(row.arguments, working), row.items) << testing::PrintToString(row.arguments);
    }
}

// ---- The check modes through the delegate ----

struct Outcome {
    std::vector<std::string> arguments;
    bool passes;
    // What the delegate does: which entry point, the span's end, the process's end.
    std::string entry;
    // An empty value means the launch span is left open; a value means it was closed with that
    // success flag.
    std::optional<bool> spanClosedAs;  // none: left open
    // Whether the launch is expected to get a scratch folder in the fixture's temporary folder.
    bool scratchFolder;
};

class LaunchDispatchCheckModes : public test::ShellFixture, public testing::TestWithParam<Outcome> {
protected:
    // Entry points that record their name and the model they were given, and pass or fail.
    void fakeEntryPoints(bool passes) {
        // Each fake checks that it was handed the delegate's own model and that neither a
        // termination nor an exit was requested before it ran.
        const auto record = [this](std::string name, AppModel& model) {
            entries.push_back(std::move(name));
            EXPECT_EQ(&model, delegate->model());
            // The mode works while the application runs: nothing ended the process yet.
            EXPECT_EQ(terminations, 0);
            EXPECT_TRUE(exits.empty());
        };
        // The render entry returns Task<void>: it has no verdict, so its run always ends through
        // the normal termination.
        checkModes.renderViews = [record](AppModel& model, std::stop_token) -> QCoro::Task<void> {
            record("render", model);
            co_return;
        };
        // This builds one fake per name for the entry points that return a verdict; each returns
        // `passes`.
        const auto verdict = [record, passes](std::string name) {
            return [record, passes, name](AppModel& model, std::stop_token) -> QCoro::Task<bool> {
                record(name, model);
                co_return passes;
            };
        };
        checkModes.benchmark = verdict("benchmark");
        checkModes.deliveryCheck = verdict("delivery");
        checkModes.selfCheck = verdict("self");
        // The energy entry takes an extra callback, which these fakes ignore.
        checkModes.energy = [record, passes](AppModel& model, std::function<void()>, std::stop_token) -> QCoro::Task<bool> {
            record("energy", model);
            co_return passes;
        };
    }

    std::vector<std::string> entries;
};

TEST_P(LaunchDispatchCheckModes, RunsOneEntryPointAndEndsTheProcessByItsResult) {
    const Outcome& outcome = GetParam();
    fakeEntryPoints(outcome.passes);
    commandLine = outcome.arguments;
    // The recorder is shared by the whole process, so the test counts launch samples relative to
    // the number before this launch.
    const std::size_t launchesBefore = PerformanceRecorder::shared().samples(PerformanceSpan::appLaunch).size();

    launch();
    // The test waits until the run asks to end either way. The extra turn lets anything queued
    // after that request run before the checks.
    ASSERT_TRUE(test::runUntil([&] { return terminations + exits.size() > 0; }));
    test::runOneTurn();

    EXPECT_EQ(entries, std::vector<std::string>{outcome.entry});
    // A pass (and the render mode) ends through the normal termination, which runs the
    // termination handler; a failure exits with status 1 at once.
    if (outcome.passes || outcome.entry == "render") {
        EXPECT_EQ(terminations, 1);
        EXPECT_TRUE(exits.empty());
    } else {
        EXPECT_EQ(terminations, 0);
        EXPECT_EQ(exits, std::vector<int>{1});
    }
    const auto samples = PerformanceRecorder::shared().samples(PerformanceSpan::appLaunch);
    if (outcome.spanClosedAs) {
        ASSERT_EQ(samples.size(), launchesBefore + 1);
        EXPECT_EQ(samples.back().succeeded, *outcome.spanClosedAs);
        EXPECT_FALSE(delegate->holdsLaunchSpan());
    } else {
        EXPECT_EQ(samples.size(), launchesBefore);
        EXPECT_TRUE(delegate->holdsLaunchSpan());
    }
    // The check modes open no window, raise no welcome sheet and register nothing.
    EXPECT_EQ(delegate->mainWindow(), nullptr);
    EXPECT_FALSE(delegate->model()->welcomeVisible());
    EXPECT_EQ(schemeRegistrations, 0);
    // The scratch folder sits in the fixture's temporary folder and is named "Skyloom-Check-" plus
    // an uppercase UUID with the version-4 and variant digits, for example the third group
    // beginning with 4.
    if (outcome.scratchFolder) {
        ASSERT_TRUE(givenDataFolder.has_value());
        EXPECT_EQ(givenDataFolder->parent_path(), temporary.path());
        EXPECT_TRUE(std::regex_match(givenDataFolder->filename().string(),
                                     std::regex("Skyloom-Check-[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-"
                                                "[0-9A-F]{12}")))
            << *givenDataFolder;
    } else {
        EXPECT_EQ(givenDataFolder, std::nullopt);
    }
    // A check run on a scratch folder has its settings in memory, never the user's store.
    EXPECT_EQ(givenDefaults != nullptr, outcome.scratchFolder);
}

// From the rows: benchmark and energy close the launch span with their own result, and the render
// mode closes it as not succeeded. The delivery check and the self-check leave it open. Whether a
// scratch folder is used follows scratchCheck, not the mode, as the self-check plus render-views
// row shows.
INSTANTIATE_TEST_SUITE_P(
    Modes, LaunchDispatchCheckModes,
    testing::Values(Outcome{{"Vividra", "--render-views"}, true, "render", false, false},
                    Outcome{{"Vividra", "--self-check", "--render-views"}, true, "render", false, true},
                    Outcome{{"Vividra", "--benchmark"}, true, "benchmark", true, false},
                    Outcome{{"Vividra", "--benchmark-cold"}, false, "benchmark", true, true},
                    Outcome{{"Vividra", "--delivery-check"}, true, "delivery", std::nullopt, true},
                    Outcome{{"Vividra", "--delivery-check"}, false, "delivery", std::nullopt, true},
                    Outcome{{"Vividra", "--energy"}, true, "energy", true, false},
                    Outcome{{"Vividra", "--energy"}, false, "energy", true, false},
                    Outcome{{"Vividra", "--self-check"}, true, "self", std::nullopt, true},
                    Outcome{{"Vividra", "--self-check"}, false, "self", std::nullopt, true}),
    [](const auto& info) {
        // The test name is built from the alphanumeric characters of every argument after the
        // program name, plus the result. For example, --self-check --render-views that passes
        // becomes "selfcheckrenderviewsPasses". Rows with the same arguments differ only by that
        // suffix.
        std::string name;
        for (std::size_t i = 1; i < info.param.arguments.size(); ++i) {
            for (const char c : info.param.arguments[i]) {
                if (std::isalnum(static_cast<unsigned char>(c))) name += c;
            }
        }
        return name + (info.param.passes ? "Passes" : "Fails");
    });

class LaunchDispatch : public testing::Test, public test::ShellFixture {};

// Given the variable, the check runs on that exact path, a folder that did not exist yet, rather
// than on a new folder in the temporary folder.
TEST_F(LaunchDispatch, CheckModesUseTheDataFolderVariableUnchanged) {
    dataFolderVariable = (data / "given").string();
    commandLine = {"Vividra", "--self-check"};
    checkModes.selfCheck = [](AppModel&, std::stop_token) -> QCoro::Task<bool> { co_return true; };
    launch();
    ASSERT_TRUE(test::runUntil([&] { return terminations > 0; }));
    EXPECT_EQ(givenDataFolder, data / "given");
    EXPECT_EQ(delegate->model()->dataRoot(), data / "given");
}

// The legacy keys give the model's migration something to move. The check must do that on its own
// defaults store, so the user's store must compare equal afterwards.
TEST_F(LaunchDispatch, ACheckRunIsAcceptedOnAMarkedFolderAndLeavesTheUsersSettingsAlone) {
    // Settings an older version left: the model's migration moves them into its state.
    defaults.set("LibraryPath", "/home/me/Movies/Skyloom");
    defaults.set("OriginalPreviewQuality", 2);
    const auto before = defaults.values();
    for (int run = 0; run < 2; ++run) {
        dataFolderVariable = (data / "check").string();
        commandLine = {"Vividra", "--self-check"};
        checkModes.selfCheck = [](AppModel&, std::stop_token) -> QCoro::Task<bool> { co_return true; };
        // This is reset because the wait below ends on a termination count above zero.
        terminations = 0;
        launch();
        ASSERT_TRUE(test::runUntil([&] { return terminations > 0; }));
        // The second run takes the folder the first one marked and filled.
        EXPECT_EQ(delegate->model()->dataRoot(), data / "check") << run;
        EXPECT_TRUE(fs::exists(data / "check" / vividra::checkDataFolder::markerName));
        ASSERT_NE(givenDefaults, nullptr);
        // The scratch run gets a defaults store other than the fixture's user store.
        EXPECT_NE(givenDefaults, &defaults);
        EXPECT_EQ(defaults.values(), before);
        // The delegate and its model are dropped before the next run starts.
        delegate.reset();
    }
}

// A refusal goes to stderr as one line with a trailing newline. Then the process exits 1, with no
// model built and no data folder handed over.
TEST_F(LaunchDispatch, ARefusedCheckRunMakesNoModelAndExitsWithTheReason) {
    const test::TempDir earlier;
    earlier.write("state.json", "{\"hasSeenWelcome\":true}");
    const struct {
        std::string argument;
        fs::path folder;
        std::string reason;
    } cases[] = {
        {"--self-check", earlier.path(), "it holds data that no check run made. Set SKYLOOM_DATA_DIR to a new or empty "
                                         "folder, or leave it unset."},
        {"--delivery-check", applicationSupport / "Skyloom", "it is Vividra's own data folder."},
        {"--benchmark-cold", applicationSupport / "Skyloom Preview", "it is Vividra's own data folder."},
    };
    for (const auto& row : cases) {
        commandLine = {"Vividra", row.argument};
        dataFolderVariable = row.folder.string();
        // The recorded exits and folder are cleared so that each row is judged alone.
        exits.clear();
        givenDataFolder.reset();
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        launch();
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  row.argument + " will not run on " + row.folder.string() + ": " + row.reason + "\n");
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(exits, std::vector<int>{1});
        EXPECT_EQ(terminations, 0);
        EXPECT_EQ(delegate->model(), nullptr);
        EXPECT_EQ(givenDataFolder, std::nullopt);
        delegate.reset();
    }
    // The folder with foreign data still holds only state.json: no marker was added.
    EXPECT_EQ(fs::directory_iterator(earlier.path())->path().filename(), "state.json");
    EXPECT_EQ(std::distance(fs::directory_iterator(earlier.path()), fs::directory_iterator()), 1);
    // Neither own folder was made, even though the refusals name them.
    EXPECT_TRUE(fs::is_empty(applicationSupport.path()));
}

// The energy check, the view rendering and the warm benchmark run on the ordinary data
// folder: a SKYLOOM_DATA_DIR they cannot use ends them with the reason, never a fallback
// to the user's own folder; one they can use is handed to the model as it is.
class LaunchDispatchOrdinaryFolder : public LaunchDispatch {
protected:
    // The fakes only count runs. The energy fake drops its extra callback and forwards to the same
    // counting coroutine.
    LaunchDispatchOrdinaryFolder() {
        checkModes.renderViews = [this](AppModel&, std::stop_token) -> QCoro::Task<void> {
            ++runs;
            co_return;
        };
        const auto passes = [this](AppModel&, std::stop_token) -> QCoro::Task<bool> {
            ++runs;
            co_return true;
        };
        checkModes.benchmark = passes;
        checkModes.energy = [passes](AppModel& model, std::function<void()>, std::stop_token stop) {
            return passes(model, stop);
        };
    }

    static constexpr const char* modes[] = {"--energy", "--render-views", "--benchmark"};
    int runs = 0;
};

TEST_F(LaunchDispatchOrdinaryFolder, RefusesAnUnusableFolderWithItsReasonMakingNothing) {
    const test::TempDir place;
    place.write("afile", "x");
    fs::create_directory_symlink(place / "nowhere", place / "dangling");
    // These modes end their refusals with different advice from the check modes' foreign-data
    // line.
    const std::string advice = " Set SKYLOOM_DATA_DIR to a folder of yours, or leave it unset.";
    struct Row {
        fs::path folder;
        std::string shown;
        std::string reason;
    };
    std::vector<Row> cases = {
        {place / "missing", (place / "missing").string(), "it does not exist."},
        {place / "missing" / "deeper", (place / "missing" / "deeper").string(), "it does not exist."},
        {place / "afile", (place / "afile").string(), "it is not a folder."},
        {place / "afile" / "x", (place / "afile" / "x").string(), "it does not exist."},
        {place / "dangling", (place / "dangling").string(), "it does not exist."},
        {place / "gone\nfolder\x1b", place.path().string() + "/gone\\nfolder\\x1b", "it does not exist."},
    };
    // Root ignores write permission bits, so a read-only folder cannot be tested as root. Root can
    // chown, though, so it tests another user's folder instead. The uid 4242 only needs to differ
    // from root's.
    if (::geteuid() == 0) {
        // Another user's folder, empty or not.
        fs::create_directory(place / "theirs");
        ASSERT_EQ(::chown((place / "theirs").c_str(), 4242, 4242), 0);
        cases.push_back({place / "theirs", (place / "theirs").string(), "it belongs to another user."});
    } else {
        fs::create_directory(place / "readOnly");
        // Mode 0500 leaves the folder readable and searchable but not writable.
        fs::permissions(place / "readOnly", fs::perms(0500));
        cases.push_back({place / "readOnly", (place / "readOnly").string(), "it is not writable."});
    }
    // The lambda lists every path under `place`, sorted. Called once before and once after the
    // runs, it shows whether any mode made or removed an entry.
    const auto before = [&] {
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(place.path())) names.push_back(entry.path().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    const std::vector<std::string> entries = before();
    for (const char* mode : modes) {
        for (const Row& row : cases) {
            commandLine = {"Vividra", mode};
            dataFolderVariable = row.folder.string();
            exits.clear();
            testing::internal::CaptureStdout();
            testing::internal::CaptureStderr();
            launch();
            // The extra turn gives any work that a refused launch queued a chance to run before
            // the checks.
            test::runOneTurn();
            EXPECT_EQ(testing::internal::GetCapturedStderr(),
                      std::string(mode) + " will not run on " + row.shown + ": " + row.reason + advice + "\n");
            EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
            EXPECT_EQ(exits, std::vector<int>{1}) << mode << " " << row.folder;
            EXPECT_EQ(delegate->model(), nullptr) << mode << " " << row.folder;
            delegate.reset();
        }
    }
    // No entry point ran and no normal termination was requested for any row.
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(terminations, 0);
    EXPECT_EQ(before(), entries);
    EXPECT_TRUE(fs::is_empty(applicationSupport.path()));
}

TEST_F(LaunchDispatchOrdinaryFolder, HandsAUsableFolderToTheModelAndLeavesItUnmarked) {
    // A folder with data, the user's own data folder itself, and an empty one.
    const test::TempDir place;
    place.write("ordinary/state.json", "{}");
    fs::create_directory(applicationSupport / "Skyloom");
    fs::create_directory(place / "empty");
    for (const char* mode : modes) {
        // Unlike the check modes, these modes accept the user's own data folder.
        for (const fs::path& folder : {place / "ordinary", applicationSupport / "Skyloom", place / "empty"}) {
            commandLine = {"Vividra", mode};
            dataFolderVariable = folder.string();
            givenDataFolder.reset();
            exits.clear();
            terminations = 0;
            launch();
            ASSERT_TRUE(test::runUntil([&] { return terminations > 0; })) << mode << " " << folder;
            EXPECT_EQ(givenDataFolder, folder);
            EXPECT_TRUE(exits.empty());
            // The marker is written only by the scratch-folder check modes; an ordinary folder
            // stays unmarked.
            EXPECT_FALSE(fs::exists(folder / vividra::checkDataFolder::markerName));
            delegate.reset();
        }
    }
    // The count is 3 modes × 3 folders, with each pair running its entry once.
    EXPECT_EQ(runs, 9);
}

TEST_F(LaunchDispatch, TheDeliveryCheckReportsOnItsScratchFolderAndFailsWithoutItsWallpaper) {
    // The fixture's catalogue knows neither the default wallpaper nor an empty id.
    for (const char* id : {static_cast<const char*>(nullptr), ""}) {
        // The variable is unset in the first pass and set to the empty string in the second.
        const test::ScopedEnvironment variable("VIVIDRA_DELIVERY_CHECK_ID");
        if (id) variable.set(id); else variable.unset();
        commandLine = {"Vividra", "--delivery-check"};
        exits.clear();
        const vividra::platform::LogCapture logs;
        testing::internal::CaptureStdout();
        launch();
        // The wait is on `exits`, not terminations, because a failed delivery check exits with
        // status 1 directly.
        ASSERT_TRUE(test::runUntil([&] { return !exits.empty(); }));
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(exits, std::vector<int>{1});
        EXPECT_EQ(terminations, 0);
        ASSERT_TRUE(givenDataFolder.has_value());
        // What was printed must be exactly the report file written in the scratch folder, followed
        // by a newline.
        EXPECT_EQ(printed, test::readBytes(*givenDataFolder / "delivery-check.json") + "\n");
        // The JSON is compared parsed, so key order and spacing do not matter.
        EXPECT_EQ(json::parse(printed),
                  json::parse(R"({"checks":[{"detail":"The wallpaper catalog is invalid. The last working catalog )"
                              R"(has been kept.","name":"delivery-integration","pass":false}],"failed":1,"passed":0})"));
        delegate.reset();
    }
}

// ---- Termination signals ----

class LaunchDispatchSignals : public testing::Test, public test::ShellFixture {
protected:
    // A self-check that waits on the model's clock (which no test moves) until its run's
    // stop, or only until `release` when it does not `heed` the stop; it says it passed.
    void waitingSelfCheck(bool heed) {
        // The fake records whether a stop was already requested on entry. It then sleeps for an
        // hour on the model's scheduler, which no test advances, so only cancellation of the
        // chosen token ends the sleep. The Cancelled exception is swallowed and the fake reports a
        // pass either way.
        checkModes.selfCheck = [this, heed](AppModel& model, std::stop_token stop) -> QCoro::Task<bool> {
            stoppedAtStart = stop.stop_requested();
            try {
                co_await vividra::tasks::sleep(model.scheduler(), std::chrono::hours(1),
                                               heed ? stop : release.get_token());
            } catch (const vividra::platform::Cancelled&) {
            }
            stoppedAtEnd = stop.stop_requested();
            ended = true;
            co_return true;
        };
    }
    // A delegate for `arguments`, made and not yet launched.
    void make(std::vector<std::string> arguments) {
        commandLine = std::move(arguments);
        // Building the delegate without launching lets a test deliver a signal before
        // applicationDidFinishLaunching.
        delegate = std::make_unique<vividra::AppDelegate>(vividra::Diagnostics::begin(PerformanceSpan::appLaunch, ""),
                                                          delegateEnvironment());
    }

    std::stop_source release;
    bool stoppedAtStart = false;
    bool stoppedAtEnd = false;
    bool ended = false;
};

// Each status is 128 plus the signal number: SIGTERM (15) gives 143 and SIGINT (2) gives 130.
TEST_F(LaunchDispatchSignals, TheFirstSignalStopsTheCheckRunWhichEndsWithTheSignalsStatus) {
    const struct {
        int signal;
        const char* name;
        int status;
    } cases[] = {{SIGTERM, "SIGTERM", 143}, {SIGINT, "SIGINT", 130}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        waitingSelfCheck(true);
        ended = false;
        exits.clear();
        make({"Vividra", "--self-check"});
        delegate->applicationDidFinishLaunching();
        test::runOneTurn();
        ASSERT_FALSE(ended);
        testing::internal::CaptureStderr();
        // The delegate's handler is called directly instead of raising a real signal, so the test
        // controls when it runs.
        delegate->terminationSignal(row.signal);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  std::string(row.name) + " received: the check run stops and puts back what it changed (a second "
                                          "signal ends it at once).\n");
        ASSERT_TRUE(test::runUntil([&] { return ended; }));
        test::runOneTurn();
        EXPECT_FALSE(stoppedAtStart);
        EXPECT_TRUE(stoppedAtEnd);
        // The mode's own result does not count: the run was cut short.
        EXPECT_EQ(exits, std::vector<int>{row.status});
        EXPECT_EQ(terminations, 0);
        delegate.reset();
    }
}

TEST_F(LaunchDispatchSignals, ASignalBeforeTheModeStartsIsAStopTheModeSeesAtOnce) {
    waitingSelfCheck(true);
    make({"Vividra", "--self-check"});
    testing::internal::CaptureStderr();
    // The stop is requested before the mode exists, so the entry sees it on its first line.
    delegate->terminationSignal(SIGINT);
    // The notice printed for the signal is captured only to keep it out of the test output.
    testing::internal::GetCapturedStderr();
    delegate->applicationDidFinishLaunching();
    ASSERT_TRUE(test::runUntil([&] { return ended; }));
    test::runOneTurn();
    EXPECT_TRUE(stoppedAtStart);
    EXPECT_EQ(exits, std::vector<int>{130});
    EXPECT_EQ(terminations, 0);
}

TEST_F(LaunchDispatchSignals, ASecondSignalEndsTheProcessAtOnce) {
    // The mode does not end at the stop: the second signal does not wait for it.
    waitingSelfCheck(false);
    make({"Vividra", "--self-check"});
    delegate->applicationDidFinishLaunching();
    test::runOneTurn();
    testing::internal::CaptureStderr();
    delegate->terminationSignal(SIGTERM);
    testing::internal::GetCapturedStderr();
    test::runOneTurn();
    // After the first signal nothing has exited, because this mode waits on `release` and ignores
    // the stop.
    EXPECT_TRUE(exits.empty());
    delegate->terminationSignal(SIGINT);
    // The second signal exits at once with its own status. It is SIGINT here, so 130, even though
    // the first was SIGTERM.
    EXPECT_EQ(exits, std::vector<int>{130});
    EXPECT_FALSE(ended);
    EXPECT_EQ(terminations, 0);
    // The test lets the mode end.
    release.request_stop();
    ASSERT_TRUE(test::runUntil([&] { return ended; }));
}

// The real handlers, in a child process whose main thread never reads the first signal (a
// check run stuck inside a long step): the second signal still ends it, with its status.
TEST(TerminationSignalsDeathTest, ASecondSignalEndsTheProcessEvenWhenTheMainThreadIsBusy) {
    // The threadsafe style runs the child by executing the test binary again instead of forking
    // the current threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Once the second signal ends the process, the child never reaches _Exit(0); only exit code
    // 130 passes. In the second child, exit code 0 shows that neither SIGTERM ended the process:
    // both went to the callback, which does nothing.
    EXPECT_EXIT(
        {
            vividra::shell::TerminationSignals handlers([](int) {});
            handlers.endAtSecondSignal();
            ::raise(SIGTERM);
            ::raise(SIGINT);
            std::_Exit(0);
        },
        testing::ExitedWithCode(130), "");
    // Without it (the normal launch) both signals wait for the main thread.
    EXPECT_EXIT(
        {
            vividra::shell::TerminationSignals handlers([](int) {});
            ::raise(SIGTERM);
            ::raise(SIGTERM);
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "");
}

// The callbacks are copied while the delegate lives and called after it is destroyed. The test
// passes as long as those calls return without touching the delegate.
TEST_F(LaunchDispatch, InstallsTheModelsCallbacksHoldingTheDelegateWeakly) {
    commandLine = {"Vividra", "--self-check"};
    checkModes.selfCheck = [](AppModel&, std::stop_token) -> QCoro::Task<bool> { co_return true; };
    launch();
    AppModel* model = delegate->model();
    ASSERT_TRUE(model->showSettings());
    ASSERT_TRUE(model->showMainWindow());
    ASSERT_TRUE(model->menuChanged());
    // A callback that outlives the delegate does nothing.
    const auto showMain = model->showMainWindow();
    const auto showSettings = model->showSettings();
    ASSERT_TRUE(test::runUntil([&] { return terminations > 0; }));
    delegate.reset();
    showMain();
    showSettings();
}

}  // namespace
