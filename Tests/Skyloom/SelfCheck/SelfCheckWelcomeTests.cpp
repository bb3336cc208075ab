// The self-check's welcome and diagnostics checks on a fresh model and on models that saw
// earlier use, and the texts the diagnostics report must not carry.
#include <gtest/gtest.h>

#include <regex>

#include "Platform/System/SystemInfo.hpp"
#include "Skyloom/Model/ModelFixture.hpp"
#include "Skyloom/SelfCheck/WelcomeChecks.hpp"
#include "WallpaperCore/Persistence/StateRepository.hpp"

namespace {

namespace SelfCheck = vividra::SelfCheck;
namespace test = vividra::test;
using test::wallpaperRecord;
using vividra::Json;
using vividra::TelemetryConsent;

class SelfCheckWelcome : public testing::Test, public test::ModelFixture {
protected:
    SelfCheck::CheckList run(vividra::AppModel& model) {
        SelfCheck::CheckList checks;
        SelfCheck::welcomeAndDiagnosticsChecks(model, checks, "alice");
        return checks;
    }
};

TEST_F(SelfCheckWelcome, AFreshFolderPassesAllButTheCrashCheckAndEndsDeclined) {
    std::vector<Json> records;
    // Keys as long as the catalogue's: the check looks for each id as text in the whole report,
    // where a four-digit one also turns up inside the random identifier or a time.
    for (int key = 1; key <= 70; ++key)
        records.push_back(wallpaperRecord(838876716275000 + key, "Title " + std::to_string(key)));
    setCatalog(records);
    const auto model = makeModel();
    const SelfCheck::CheckList checks = run(*model);

    ASSERT_EQ(checks.entries.size(), 8u);
    const std::vector<std::pair<std::string, std::string>> expected{
        {"welcome-not-shown-during-diagnostics", "suppressed while the app is driving itself"},
        {"welcome-is-shown-once", "dismissal marks it seen and it does not come back"},
        {"diagnostics-ship-off", "consent unasked"},
        {"diagnostics-collect-nothing-until-granted", "0 counter(s) after 7 attempts"},
        {"diagnostics-count-only-what-is-listed", "launches"},
        {"diagnostics-carry-nothing-personal",
         "checked 182 identifiers, titles and the account name against the real report"},
    };
    for (std::size_t index = 0; index < expected.size(); ++index) {
        EXPECT_EQ(checks.entries[index]["name"], expected[index].first);
        EXPECT_EQ(checks.entries[index]["detail"], expected[index].second) << expected[index].first;
        EXPECT_EQ(checks.entries[index]["pass"], true) << expected[index].first;
    }
    // Passes only where the application crashed before, with the crash's own figures.
    const Json& crash = checks.entries[6];
    EXPECT_EQ(crash["name"], "diagnostics-include-real-crash-signatures");
    const std::string detail = crash["detail"];
    EXPECT_TRUE(std::regex_match(detail, std::regex(R"(\d+ crash signature\(s\), \S+ \d+ own frame\(s\))"))) << detail;
    EXPECT_EQ(crash["pass"], detail.rfind("0 crash", 0) != 0);
    EXPECT_EQ(checks.entries[7], (Json{{"name", "diagnostics-withdrawal-clears-everything"}, {"pass", true}, {"detail", ""}}));

    // What the checks changed is saved: welcome seen, diagnostics declined and cleared.
    const vividra::PersistentState saved = repositoryState(*model);
    EXPECT_TRUE(saved.hasSeenWelcome);
    EXPECT_EQ(saved.settings.telemetryConsent, TelemetryConsent::declined);
    EXPECT_FALSE(saved.settings.telemetryInstallID);
    EXPECT_TRUE(saved.telemetryCounters.empty());
    EXPECT_FALSE(model->welcomeVisible());
}

TEST_F(SelfCheckWelcome, ASecondRunReportsTheSeenWelcomeAndTheDeclinedConsent) {
    const auto model = makeModel();
    run(*model);
    const SelfCheck::CheckList again = run(*model);
    EXPECT_EQ(again.entries[0]["pass"], false);
    EXPECT_EQ(again.entries[1]["pass"], true);
    EXPECT_EQ(again.entries[2], (Json{{"name", "diagnostics-ship-off"}, {"pass", false}, {"detail", "consent declined"}}));
    EXPECT_EQ(again.entries[3]["pass"], true);
}

TEST_F(SelfCheckWelcome, ConsentGrantedBeforeTheRunCountsEveryEventAndFailsTheFirstTwo) {
    const auto model = makeModel();
    model->setTelemetryConsent(TelemetryConsent::granted);
    const SelfCheck::CheckList checks = run(*model);
    EXPECT_EQ(checks.entries[2], (Json{{"name", "diagnostics-ship-off"}, {"pass", false}, {"detail", "consent granted"}}));
    EXPECT_EQ(checks.entries[3]["pass"], false);
    EXPECT_EQ(checks.entries[3]["detail"], "7 counter(s) after 7 attempts");
    EXPECT_EQ(checks.entries[4]["pass"], true);
    EXPECT_EQ(checks.entries[7]["pass"], true);
}

TEST_F(SelfCheckWelcome, TheForbiddenTextsFollowTheirOrder) {
    setCatalog({wallpaperRecord(7, "Sea"), wallpaperRecord(8, "Hills")});
    const auto model = makeModel();
    model->toggleFavorite(*model->wallpaper("8"));
    std::vector<std::string> expected{"alice", "7", "7", "Sea", "sea", "8", "Hills", "hills", "8"};
    const auto texts = SelfCheck::forbiddenTexts(*model, "alice");
    ASSERT_EQ(texts.size(), expected.size());
    // Slugs as the catalogue made them.
    expected[4] = model->catalog()[0].slug;
    expected[7] = model->catalog()[1].slug;
    EXPECT_EQ(texts, expected);

    // An empty catalogue: the account name and the key "0".
    setCatalog({});
    const auto empty = makeModel(data / "other");
    EXPECT_EQ(SelfCheck::forbiddenTexts(*empty, "bob"), (std::vector<std::string>{"bob", "0"}));
}

}  // namespace
