// The media block's last group: the model's own apply on every display, waited for through
// the model's applying id, and its remove; without a display the apply fails and the
// remove still passes.
#include <gtest/gtest.h>

#include "Skyloom/SelfCheck/MediaBlockFixture.hpp"

namespace {

namespace test = vividra::test;
using vividra::Json;

class SelfCheckActions : public testing::Test, public test::MediaBlockFixture {};

TEST_F(SelfCheckActions, ApplyWaitsForTheOperationAndRemoveLeavesNothingBehind) {
    const auto model = makeModel();
    const std::vector<Json> entries = runBlock(*model);
    const std::vector<std::string> names = test::entryNames(entries);
    if (model->message()) ADD_FAILURE() << model->message()->title << ": " << model->message()->detail;
    ASSERT_GE(names.size(), 3U);
    EXPECT_EQ(std::vector<std::string>(names.end() - 3, names.end()), test::actionNames);
    EXPECT_EQ(test::outcomesOf(entries, test::actionNames), (std::map<std::string, bool>{{"application-apply-action", true},
                                                                    {"live-apply-retains-previous-wallpaper-for-remove", true},
                                                                    {"application-remove-action", true}}));
    for (const Json& entry : entries)
        if (std::ranges::count(test::actionNames, entry["name"].get<std::string>()) > 0) EXPECT_EQ(entry["detail"], "");

    // The apply reached the engine (a player besides the screen part's) and the remove
    // ended it, dropped the assignment and put the former picture back.
    ASSERT_EQ(desktop.players.created.size(), 2U);
    EXPECT_TRUE(desktop.players.created.back()->destroyed);
    EXPECT_FALSE(model->applyingID());
    EXPECT_TRUE(model->state().assignments.empty());
    EXPECT_FALSE(model->state().previousDesktops.contains(screenKey()));
    EXPECT_TRUE(model->engine().sessions().empty());
    EXPECT_EQ(desktop.pictures.pictures.at(screenKey()).file, previousPicture);
    EXPECT_TRUE(ModelFixture::repositoryState(*model).assignments.empty());
}

TEST_F(SelfCheckActions, WithoutADisplayTheApplyFailsAndTheRemovePasses) {
    desktop.screens.set({});
    const auto model = makeModel();
    const std::vector<Json> entries = runBlock(*model);
    EXPECT_EQ(test::entryNames(entries).back(), "application-remove-action");
    const auto outcomes = test::outcomesOf(entries, test::actionNames);
    EXPECT_EQ(outcomes.at("application-apply-action"), false);
    EXPECT_EQ(outcomes.at("application-remove-action"), true);
    // Nothing was ever applied, so nothing was remembered for a remove.
    EXPECT_EQ(outcomes.at("live-apply-retains-previous-wallpaper-for-remove"), false);
    EXPECT_TRUE(model->message());  // the apply told the user why
    EXPECT_EQ(std::ranges::count(test::entryNames(entries), "media-integration"), 0);
}

}  // namespace
