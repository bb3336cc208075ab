// The self-check run: its groups in order on a model without the media fixture, the report
// it ends with, and the check mode the application starts for "--self-check".
#include <gtest/gtest.h>

#include "Platform/FileSystem/Files.hpp"
#include "Skyloom/Model/ModelFixture.hpp"
#include "Skyloom/SelfCheck/SelfCheck.hpp"
#include "Skyloom/Shell/CheckModes.hpp"
#include "Support/App/AwaitWithClock.hpp"

namespace {

namespace SelfCheck = vividra::SelfCheck;
namespace test = vividra::test;
using vividra::Json;

class SelfCheckRun : public testing::Test, public test::ModelFixture {
protected:
    SelfCheck::Options options() {
        SelfCheck::Options options;
        // The owned host, home, account name and system version are fixed, so the run does not
        // depend on the machine.
        options.ownedHost = "media.vividra.example";
        options.home = home.path();
        options.userName = "alice";
        options.systemVersion = "15.0.0";
        // print appends, so the test can check that the whole run printed exactly the file and one
        // line feed.
        options.print = [this](const std::string& text) { printed += text; };
        return options;
    }

    test::TempDir home;
    std::string printed;
};

// The groups are recorded in order: catalogue and home, welcome and diagnostics, VoiceOver, then
// native desktop. Without the media fixture, no media entry is recorded.
TEST_F(SelfCheckRun, RecordsTheGroupsInOrderAndEndsWithTheReport) {
    const auto model = makeModel();
    // The audit window's pages wait on the model's clock.
    const bool result = test::awaitWithClock(SelfCheck::run(*model, options()), scheduler);

    const std::string file = vividra::platform::files::read(model->dataRoot() / "self-check.json");
    EXPECT_EQ(printed, file + "\n");
    const Json report = Json::parse(file);
    std::vector<std::string> names;
    // Collects only the names, so the test checks the order of the entries and not their results.
    for (const auto& entry : report["checks"]) names.push_back(entry["name"]);
    // Without the media fixture no media record, "media-integration" neither.
    const std::vector<std::string> expected{
        "catalog-count", "unique-identities", "original-home-first-item", "category-count", "home-has-no-empty-rows",
        "home-ends-with-categories", "home-has-a-curated-row", "home-rows-are-unique", "new-arrivals-are-the-newest",
        "offline-search", "all-posters",
        "welcome-not-shown-during-diagnostics", "welcome-is-shown-once", "diagnostics-ship-off",
        "diagnostics-collect-nothing-until-granted", "diagnostics-count-only-what-is-listed",
        "diagnostics-carry-nothing-personal", "diagnostics-include-real-crash-signatures",
        "diagnostics-withdrawal-clears-everything",
        "voiceover-can-read-this-app", "voiceover-every-control-is-named",
        "wallpaper-store-layout-is-supported", "native-desktop-advisory-is-well-formed",
        "native-desktop-kill-switch-blocks-this-version", "native-desktop-config-not-read-during-init",
        "native-desktop-config-read-when-prepared", "native-desktop-publish-keeps-earlier-assignments"};
    EXPECT_EQ(names, expected);
    // At least one entry fails, so the run reports false.
    EXPECT_FALSE(result);
    // Every entry has a Boolean pass, so passed plus failed covers all of them.
    EXPECT_EQ(report["passed"].get<int>() + report["failed"].get<int>(), static_cast<int>(expected.size()));
    // This is the text buildText gives for a bundle with neither version key.
    EXPECT_EQ(report["build"], "development-0");
}

TEST_F(SelfCheckRun, TheApplicationsSelfCheckModeRunsItAndPrintsTheReport) {
    const auto model = makeModel();
    testing::internal::CaptureStdout();
    // The standard check mode runs with default options and prints to the real standard output,
    // captured here.
    const bool result = test::awaitWithClock(vividra::CheckModes::standard().selfCheck(*model, {}), scheduler);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(result);
    // Standard output holds exactly the saved report plus one line feed.
    EXPECT_EQ(out, vividra::platform::files::read(model->dataRoot() / "self-check.json") + "\n");
}

}  // namespace
