// The computed texts and sizes of the detail page: the information popover's lines, the
// duration label, the title block's clamp and the quality button in each of its states.
#include <gtest/gtest.h>

#include <limits>

#include "Skyloom/Views/Pages/DetailRules.hpp"

using namespace vividra;

// An empty creator reads "you". The facts line joins its two parts with a middle dot, and the
// quality line follows the setting.
TEST(DetailViewRulesTest, InformationLinesNameTheAuthorOrYouAndFollowTheQualitySetting) {
    EXPECT_EQ(detailView::authorLine("Mira Sol"), "Original by Mira Sol");
    EXPECT_EQ(detailView::authorLine(""), "Original by you");
    EXPECT_EQ(detailView::factsLine("4K", "24.1 MB"), "4K \u00B7 24.1 MB");
    EXPECT_EQ(detailView::qualityLine(true), "Original quality");
    EXPECT_EQ(detailView::qualityLine(false), "HD preview \u00B7 full-resolution original applied to desktop");
}

// Whatever is offered, the width is clamped to between 160 and 270. Negative, zero, 159.5 and NaN
// give 160; 1200 and infinity give 270; 200 passes unchanged.
TEST(DetailControlsRulesTest, TheTitleBlockTakesTheOfferedWidthBetween160And270AndADurationEndsInS) {
    struct Case {
        double offered;
        double width;
    };
    for (const Case& c : {Case{-40, 160}, Case{0, 160}, Case{159.5, 160}, Case{200, 200}, Case{270, 270},
                          Case{1200, 270}, Case{std::numeric_limits<double>::quiet_NaN(), 160},
                          Case{std::numeric_limits<double>::infinity(), 270}}) {
        EXPECT_DOUBLE_EQ(detailControls::titleBlockWidth(c.offered), c.width) << c.offered;
    }
    // The duration label appends "s" to the text it is given, without looking at the text.
    EXPECT_EQ(detailControls::durationLabel("0:12"), "0:12s");
    EXPECT_EQ(detailControls::durationLabel("12:05"), "12:05s");
}

// The order of `Button` values is compared as a whole, so each case fixes the symbol, the help,
// the text and the enabled state together.
TEST(DetailControlsRulesTest, TheQualityButtonShowsTheChoiceAndIsDisabledWithoutAPreviewWhateverTheSetting) {
    using Button = detailControls::QualityButton;
    struct Case {
        bool original;
        bool preview;
        Button button;
    };
    for (const Case& c : {
             // With a preview, the symbol and help follow the setting. Without one, the symbol is
             // always tortoise and the text always the same, and the button is disabled, while the
             // help still follows the setting.
             Case{false, true,
                  Button{"hare", "HD preview \u00B7 switch to original quality", "Switch to original quality", true}},
             Case{true, true,
                  Button{"tortoise", "Original quality \u00B7 switch to HD preview", "Switch to HD preview", true}},
             Case{false, false,
                  Button{"tortoise", "HD preview \u00B7 switch to original quality",
                         "Original quality; HD preview unavailable", false}},
             Case{true, false,
                  Button{"tortoise", "Original quality \u00B7 switch to HD preview",
                         "Original quality; HD preview unavailable", false}},
         }) {
        EXPECT_EQ(detailControls::qualityButton(c.original, c.preview), c.button) << c.original << c.preview;
    }
}
