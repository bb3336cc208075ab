// The Playback and Displays cards' computed texts: speed labels in the locale's shortest
// form and the choice of a stored speed (exact values only), when the system path counts
// as in use, the sound row's text, symbol and slider position for ordinary and broken
// volumes, the served-displays count, and a display's subtitle and pixel size.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Skyloom/Views/Settings/PlaybackRules.hpp"

namespace {

using namespace vividra;

TEST(PlaybackRulesTest, SpeedLabelsAreTheLocalesShortestDecimalsAndOnlyExactValuesAreChosen) {
    QStringList english, german;
    for (const float speed : playbackCard::speedChoices) {
        english << playbackCard::speedLabel(speed, QLocale(QLocale::English, QLocale::UnitedStates));
        german << playbackCard::speedLabel(speed, QLocale(QLocale::German, QLocale::Germany));
    }
    // Each expected list has exactly five labels in ascending order, so speedChoices must hold
    // those five speeds in that order, or both comparisons fail.
    EXPECT_EQ(english, (QStringList{"0.5\u00D7", "0.75\u00D7", "1\u00D7", "1.25\u00D7", "1.5\u00D7"}));
    EXPECT_EQ(german, (QStringList{"0,5\u00D7", "0,75\u00D7", "1\u00D7", "1,25\u00D7", "1,5\u00D7"}));

    const struct {
        float speed;
        int index;
    } cases[] = {{0.5F, 0}, {0.75F, 1}, {1.0F, 2}, {1.25F, 3}, {1.5F, 4}, {2.0F, -1},
                 {1.2500001F, -1}, {0.0F, -1}, {std::numeric_limits<float>::quiet_NaN(), -1}};
    // speedIndex returns the position of an exactly equal choice and -1 for anything else.
    // 1.2500001F is the next float above 1.25, so it must not land on index 3. 2.0 and 0.0 are
    // outside the list. NaN compares unequal to every choice. Streaming the speed names the
    // failing case.
    for (const auto& example : cases) EXPECT_EQ(playbackCard::speedIndex(example.speed), example.index) << example.speed;
}

// The stored switch is optional. The path is in use only when it is supported and the stored value
// is anything but false. Without support, every stored value gives false.
TEST(PlaybackRulesTest, TheSystemPathIsInUseWhenSupportedAndNotSwitchedOff) {
    EXPECT_TRUE(playbackCard::inUse(true, std::nullopt)) << "unset counts as on";
    EXPECT_TRUE(playbackCard::inUse(true, true));
    EXPECT_FALSE(playbackCard::inUse(true, false));
    EXPECT_FALSE(playbackCard::inUse(false, std::nullopt));
    EXPECT_FALSE(playbackCard::inUse(false, true));

    // Both counts are written as passed, and the plural "displays" stays even for a total of one.
    EXPECT_EQ(playbackCard::displayCountText(1, 1), "1 of 1 displays configured");
    EXPECT_EQ(playbackCard::displayCountText(0, 2), "0 of 2 displays configured");
}

// Each row checks three functions on one volume. soundText also takes whether the system path is
// in use, while soundSymbol and sliderPosition depend on the volume alone.
TEST(PlaybackRulesTest, TheSoundRowReadsTheVolumeAndNeverFailsOnAStoredOneOutOfRange) {
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float infinity = std::numeric_limits<float>::infinity();
    const struct {
        float volume;
        bool inUse;
        std::string text, symbol;
        // Positions are compared with EXPECT_EQ, so they must match bit for bit. That is why the
        // expected values are the float widened to double: 0.7F becomes 0.699999988…, not 0.7.
        double position;
    } cases[] = {
        {0.0F, false, "Muted", "speaker.slash", 0.0},
        {-0.0F, false, "Muted", "speaker.slash", 0.0},
        {0.5F, false, "Volume 50%", "speaker.wave.2", 0.5},
        {1.0F, false, "Volume 100%", "speaker.wave.2", 1.0},
        {0.004F, false, "Volume 0%", "speaker.wave.2", static_cast<double>(0.004F)},
        // Computed in 32-bit floating point: 0.29 gives 29 there (28.9999992 in double).
        {0.29F, false, "Volume 29%", "speaker.wave.2", static_cast<double>(0.29F)},
        {0.999F, false, "Volume 99%", "speaker.wave.2", static_cast<double>(0.999F)},
        // The system path plays silently; the symbol follows the volume alone.
        {0.0F, true, "Native desktop playback is silent", "speaker.slash", 0.0},
        {0.7F, true, "Native desktop playback is silent", "speaker.wave.2", static_cast<double>(0.7F)},
        // Stored levels the slider never writes: shown as they are, the slider clamped.
        {1.5F, false, "Volume 150%", "speaker.wave.2", 1.0},
        {-0.25F, false, "Volume -25%", "speaker.wave.2", 0.0},
        {1e30F, false, "Volume 9223372036854775807%", "speaker.wave.2", 1.0},
        {-1e30F, false, "Volume -9223372036854775808%", "speaker.wave.2", 0.0},
        {3e38F, false, "Volume 9223372036854775807%", "speaker.wave.2", 1.0},
        {nan, false, "Volume 0%", "speaker.wave.2", 0.0},
        {infinity, false, "Volume 0%", "speaker.wave.2", 1.0},
        {-infinity, false, "Volume 0%", "speaker.wave.2", 0.0},
    };
    // The percentage drops its fraction, so 0.004 gives 0.4, shown as "0%", and 0.999 gives "99%".
    // Only zero, positive or negative, picks the slashed speaker, so 0.004 keeps the wave symbol.
    // Huge magnitudes saturate at the 64-bit integer bounds. NaN and both infinities read "0%",
    // while the slider puts NaN at 0 and +infinity at 1.
    for (const auto& example : cases) {
        EXPECT_EQ(playbackCard::soundText(example.volume, example.inUse), example.text) << example.volume;
        EXPECT_EQ(playbackCard::soundSymbol(example.volume), example.symbol) << example.volume;
        EXPECT_EQ(playbackCard::sliderPosition(example.volume), example.position) << example.volume;
    }
}

// find resolves only the id "11". An assignment to an id it cannot resolve ("99") gives the same
// fallback text as a display with no assignment, or an empty map.
TEST(PlaybackRulesTest, ADisplayShowsItsAssignedTitleElseTheSystemWallpaperAndItsTruncatedPixelSize) {
    Wallpaper aurora;
    aurora.key = 11;
    aurora.title = "Aurora";
    const auto find = [&](const std::string& id) { return id == "11" ? &aurora : nullptr; };
    const std::map<std::string, std::string> assignments{{"display-1", "11"}, {"display-2", "99"}};
    EXPECT_EQ(displaysCard::subtitle(assignments, "display-1", find), "Aurora");
    EXPECT_EQ(displaysCard::subtitle(assignments, "display-2", find), "System wallpaper") << "an unknown id";
    EXPECT_EQ(displaysCard::subtitle(assignments, "display-3", find), "System wallpaper") << "no assignment";
    EXPECT_EQ(displaysCard::subtitle({}, "display-1", find), "System wallpaper");

    // Both point sizes are multiplied by the scale and the fraction is dropped. For example, 1440
    // × 2 gives 2880, and 201 × 1.5 = 301.5 gives 301.
    EXPECT_EQ(displaysCard::pixelSize(1920, 1080, 1.0), "1920 \u00D7 1080");
    EXPECT_EQ(displaysCard::pixelSize(1440, 900, 2.0), "2880 \u00D7 1800");
    EXPECT_EQ(displaysCard::pixelSize(333, 201, 1.5), "499 \u00D7 301") << "499.5 loses its fraction";
    EXPECT_EQ(displaysCard::pixelSize(0, 0, 1.0), "0 \u00D7 0");
}

}  // namespace
