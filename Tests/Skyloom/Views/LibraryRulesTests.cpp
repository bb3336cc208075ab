// The Library page's texts: the collection's count line in the locale's grouping, the
// playlist card's summary (whole seconds that saturate instead of overflowing), the
// delete question with the name verbatim, and when a card counts as playing.
#include <gtest/gtest.h>

#include <QLocale>

#include <cmath>
#include <limits>

#include "Skyloom/Views/Library/LibraryRules.hpp"
#include "WallpaperCore/Support/RawValue.hpp"

using namespace vividra;

// The count line switches to "Nothing here yet" at zero and to the singular at one. Only the
// thousands separator follows the locale: 1234 becomes "1,234" in US English and "1.234" in
// German, while the words stay English.
TEST(LibraryRulesTest, SubtitleCountsInTheLocalesGrouping) {
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QLocale german(QLocale::German, QLocale::Germany);
    // Each case holds its locale by reference; the two locales above outlive the loop that reads
    // them.
    const struct {
        std::int64_t count;
        const QLocale& locale;
        const char* expected;
    } cases[] = {
        {0, english, "Nothing here yet"},
        {1, english, "1 wallpaper in your collection"},
        {2, english, "2 wallpapers in your collection"},
        {1234, english, "1,234 wallpapers in your collection"},
        {1234, german, "1.234 wallpapers in your collection"},
    };
    for (const auto& test : cases)
        EXPECT_EQ(libraryView::librarySubtitle(test.count, test.locale), QString::fromUtf8(test.expected)) << test.count;
}

// A section's raw value is its chip label, so LibrarySection::imports reads "My Imports". Only
// that section carries the import button.
TEST(LibraryRulesTest, EachSectionHasItsChipHeadingAndEmptyState) {
    const struct {
        LibrarySection section;
        const char *chip, *heading, *symbol, *title, *subtitle;
        bool importButton;
    } cases[] = {
        {LibrarySection::saved, "Saved", "Saved Wallpapers", "heart", "Save something beautiful",
         "Tap the heart on any wallpaper to keep it here.", false},
        {LibrarySection::downloaded, "Downloaded", "Downloaded Wallpapers", "photo.on.rectangle.angled",
         "Build your offline collection",
         "Connect your offline library in Settings, or apply a wallpaper to download it.", false},
        {LibrarySection::imports, "My Imports", "Your Imported Wallpapers", "photo.on.rectangle.angled",
         "Make it your own", "Bring your own videos and images. Drag files here or choose Import.", true},
        {LibrarySection::recent, "Recently Used", "Recently Used Wallpapers", "photo.on.rectangle.angled",
         "Your next desktop starts here", "The wallpapers you apply will appear here.", false},
    };
    // Labels gather in table order, so the final check also requires this table to list the
    // sections in the order sectionTitles gives.
    QStringList chips;
    for (const auto& test : cases) {
        chips << test.chip;
        EXPECT_EQ(rawValue(test.section), test.chip);
        const auto& text = libraryView::sectionText(test.section);
        EXPECT_EQ(text.heading, test.heading);
        EXPECT_EQ(text.emptySymbol, test.symbol);
        EXPECT_EQ(text.emptyTitle, test.title);
        EXPECT_EQ(text.emptySubtitle, test.subtitle);
        EXPECT_EQ(text.importButton, test.importButton) << test.chip;
    }
    EXPECT_EQ(LibrarySummary().sectionTitles(), chips) << "the chips in the sections' order";
}

// The interval is cut toward zero, so 90.5 gives 90 and -2.5 gives -2, not -3. Anything past the
// signed 64-bit range pins to its end: 1e300, 2^63 (one past the largest value) and +infinity give
// the maximum, -infinity gives the minimum, and NaN gives 0. The count picks singular or plural
// just as the subtitle does.
TEST(LibraryRulesTest, SummaryShowsTheIntervalInWholeSecondsThatSaturate) {
    constexpr double infinity = std::numeric_limits<double>::infinity();
    const struct {
        std::size_t count;
        double interval;
        const char* expected;
    } cases[] = {
        {0, 300, "0 wallpapers · every 300s"},
        {1, 300, "1 wallpaper · every 300s"},
        {3, 86'400, "3 wallpapers · every 86400s"},
        {2, 90.5, "2 wallpapers · every 90s"},
        {2, -2.5, "2 wallpapers · every -2s"},
        {2, 1e300, "2 wallpapers · every 9223372036854775807s"},
        {2, 9223372036854775808.0, "2 wallpapers · every 9223372036854775807s"},
        {2, infinity, "2 wallpapers · every 9223372036854775807s"},
        {2, -infinity, "2 wallpapers · every -9223372036854775808s"},
        {2, std::nan(""), "2 wallpapers · every 0s"},
    };
    // The interval is added to the failure message so a failing row can be told apart, since the
    // counts repeat.
    for (const auto& test : cases)
        EXPECT_EQ(playlistCard::summary(test.count, test.interval), QString::fromUtf8(test.expected)) << test.interval;
}

// The name's own %1, %2 and curly quotes come back unchanged inside the added quotes, so the name
// is never treated as an argument pattern. An empty name still gives the empty pair.
TEST(LibraryRulesTest, DeleteQuestionKeepsTheNameVerbatim) {
    EXPECT_EQ(playlistCard::deleteTitle(QString::fromUtf8("Evening %2 “mix” %1")),
              QString::fromUtf8("Delete “Evening %2 “mix” %1”?"));
    EXPECT_EQ(playlistCard::deleteTitle(""), QString::fromUtf8("Delete “”?"));
}

// Playing needs both the playlist mode and an active id equal to the card's. The same id under
// dayNight or none gives false, and so do a different id or none at all under playlist.
TEST(LibraryRulesTest, ACardPlaysOnlyUnderThePlaylistAutomationWithItsOwnId) {
    const std::string id = "0E8D2D0C-6B57-4C1D-9B5A-4E1F3E3A1B11";
    const struct {
        AutomationMode mode;
        std::optional<std::string> active;
        bool playing;
    } cases[] = {
        {AutomationMode::playlist, id, true},
        {AutomationMode::playlist, "7C0B1C0E-0000-4000-8000-000000000000", false},
        {AutomationMode::playlist, std::nullopt, false},
        {AutomationMode::dayNight, id, false},
        {AutomationMode::none, id, false},
    };
    for (const auto& test : cases) {
        // Each case starts from a default state, so only the automation mode and the active
        // playlist vary.
        PersistentState state;
        state.automation = test.mode;
        state.activePlaylist = test.active;
        EXPECT_EQ(playlistCard::playing(state, id), test.playing) << rawValue(test.mode);
    }
}
