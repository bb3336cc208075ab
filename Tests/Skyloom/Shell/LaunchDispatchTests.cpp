// The launch's choices (mode, scratch data folder, what a launch was given to open) and
// the dispatch to the check modes: which entry point runs, on which data folder, with the
// launch span closed or not, and how each ends the process.
#include <gtest/gtest.h>

#include <regex>

#include "Platform/Logging/Log.hpp"
#include "Skyloom/Shell/LaunchChoices.hpp"
#include "Skyloom/Shell/ShellFixture.hpp"
#include "WallpaperCore/Diagnostics/PerformanceRecorder.hpp"

namespace {

namespace fs = std::filesystem;
namespace launch = vividra::launch;
namespace test = vividra::test;
using vividra::AppModel;
using vividra::PerformanceRecorder;
using vividra::PerformanceSpan;
using Mode = launch::Mode;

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

TEST(LaunchDispatchChoices, ScratchDataFolderForTheSelfCheckDeliveryCheckAndColdBenchmarkOnly) {
    const fs::path temporary = "/tmp/t";
    const auto uuid = [] { return std::string("1B4E28BA-2FA1-4D3B-A3F5-EF19B5A7633C"); };
    const fs::path scratch = temporary / "Skyloom-Check-1B4E28BA-2FA1-4D3B-A3F5-EF19B5A7633C";
    const struct {
        std::vector<std::string> arguments;
        std::optional<std::string> variable;
        std::optional<fs::path> folder;
    } cases[] = {
        {{"Vividra"}, std::nullopt, std::nullopt},
        {{"Vividra"}, "/data/mine", std::nullopt},
        {{"Vividra", "--benchmark"}, std::nullopt, std::nullopt},
        {{"Vividra", "--render-views"}, std::nullopt, std::nullopt},
        {{"Vividra", "--energy"}, "/data/mine", std::nullopt},
        {{"Vividra", "--benchmark-cold"}, std::nullopt, scratch},
        {{"Vividra", "--delivery-check"}, std::nullopt, scratch},
        {{"Vividra", "--self-check"}, std::nullopt, scratch},
        // The render mode on a scratch folder: the folder follows its own list.
        {{"Vividra", "--self-check", "--render-views"}, std::nullopt, scratch},
        // The variable is taken unchanged, whatever it names.
        {{"Vividra", "--self-check"}, "/data/mine", fs::path("/data/mine")},
        {{"Vividra", "--delivery-check"}, "relative/folder", fs::path("relative/folder")},
        {{"Vividra", "--SELF-CHECK"}, "/data/mine", std::nullopt},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(launch::dataFolder(row.arguments, row.variable, temporary, uuid), row.folder)
            << testing::PrintToString(row.arguments);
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
    std::optional<bool> spanClosedAs;  // none: left open
    bool scratchFolder;
};

class LaunchDispatchCheckModes : public test::ShellFixture, public testing::TestWithParam<Outcome> {
protected:
    // Entry points that record their name and the model they were given, and pass or fail.
    void fakeEntryPoints(bool passes) {
        const auto record = [this](std::string name, AppModel& model) {
            entries.push_back(std::move(name));
            EXPECT_EQ(&model, delegate->model());
            // The mode works while the application runs: nothing ended the process yet.
            EXPECT_EQ(terminations, 0);
            EXPECT_TRUE(exits.empty());
        };
        checkModes.renderViews = [record](AppModel& model) -> QCoro::Task<void> {
            record("render", model);
            co_return;
        };
        const auto verdict = [record, passes](std::string name) {
            return [record, passes, name](AppModel& model) -> QCoro::Task<bool> {
                record(name, model);
                co_return passes;
            };
        };
        checkModes.benchmark = verdict("benchmark");
        checkModes.deliveryCheck = verdict("delivery");
        checkModes.selfCheck = verdict("self");
        checkModes.energy = [record, passes](AppModel& model, std::function<void()>) -> QCoro::Task<bool> {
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
    const std::size_t launchesBefore = PerformanceRecorder::shared().samples(PerformanceSpan::appLaunch).size();

    launch();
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
}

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
        std::string name;
        for (std::size_t i = 1; i < info.param.arguments.size(); ++i) {
            for (const char c : info.param.arguments[i]) {
                if (std::isalnum(static_cast<unsigned char>(c))) name += c;
            }
        }
        return name + (info.param.passes ? "Passes" : "Fails");
    });

class LaunchDispatch : public testing::Test, public test::ShellFixture {};

TEST_F(LaunchDispatch, CheckModesUseTheDataFolderVariableUnchanged) {
    dataFolderVariable = (data / "given").string();
    commandLine = {"Vividra", "--self-check"};
    checkModes.selfCheck = [](AppModel&) -> QCoro::Task<bool> { co_return true; };
    launch();
    ASSERT_TRUE(test::runUntil([&] { return terminations > 0; }));
    EXPECT_EQ(givenDataFolder, data / "given");
    EXPECT_EQ(delegate->model()->dataRoot(), data / "given");
}

TEST_F(LaunchDispatch, CheckModesThatAreNotBuiltSayItAndFail) {
    commandLine = {"Vividra", "--delivery-check"};
    const vividra::platform::LogCapture logs;  // the model's own notices go to the log, not to this text
    testing::internal::CaptureStderr();
    launch();
    ASSERT_TRUE(test::runUntil([&] { return !exits.empty(); }));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "--delivery-check is not part of this build of Vividra.\n");
    EXPECT_EQ(exits, std::vector<int>{1});
    EXPECT_EQ(terminations, 0);
}

TEST_F(LaunchDispatch, InstallsTheModelsCallbacksHoldingTheDelegateWeakly) {
    commandLine = {"Vividra", "--self-check"};
    checkModes.selfCheck = [](AppModel&) -> QCoro::Task<bool> { co_return true; };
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
