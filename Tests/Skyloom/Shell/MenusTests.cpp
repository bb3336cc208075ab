// The menus' description: the main menu's rows, keys and targets in order, the Window
// menu's list of open windows, the status menu's titles and fixed enabled states, and the
// status item's picture drawn as a template in the look's text colour.
#include <gtest/gtest.h>

#include <QImage>

#include <filesystem>

#include "Skyloom/Shell/Menus.hpp"
#include "Skyloom/Shell/StatusIcon.hpp"

namespace {

namespace menus = vividra::menus;
using menus::Action;
using menus::Target;

// One flattened menu row. The target defaults to delegate, so expected rows written without a
// target mean delegate. The defaulted == lets EXPECT_EQ compare whole vectors.
struct Row {
    std::string menu;
    std::string title;  // "-" for a separator
    std::string shortcut;
    Target target = Target::delegate;
    bool operator==(const Row&) const = default;
};

std::vector<Row> rows(const std::vector<menus::Menu>& menus) {
    std::vector<Row> result;
    for (const menus::Menu& menu : menus) {
        for (const menus::Item& item : menu.items) {
            // Separators are titled "-", and items without an action count as delegate, the same
            // as the default.
            result.push_back(Row{menu.title, item.separator ? "-" : item.title, menus::shortcut(item.key),
                                 item.action ? menus::target(*item.action) : Target::delegate});
        }
    }
    return result;
}

// gtest finds PrintTo through argument-dependent lookup and uses it to print rows readably in
// failure output.
void PrintTo(const Row& row, std::ostream* out) {
    *out << row.menu << " / " << row.title << " / " << row.shortcut << " / " << static_cast<int>(row.target);
}

TEST(MenusTest, TheMainMenuHasItsRowsKeysAndTargetsInOrder) {
    constexpr Target app = Target::application;
    constexpr Target chain = Target::firstResponder;
    // Rows given no fourth value expect the delegate target. Only Hide and Quit go to the
    // application, and the chain rows go to the first responder.
    const std::vector<Row> expected{
        {"Vividra", "About Vividra", ""},
        {"Vividra", "Settings\u2026", "Ctrl+,"},
        {"Vividra", "-", ""},
        {"Vividra", "Hide Vividra", "Ctrl+H", app},
        {"Vividra", "Quit Vividra", "Ctrl+Q", app},
        {"File", "Import Wallpaper\u2026", "Ctrl+O"},
        {"File", "Search Wallpapers\u2026", "Ctrl+F"},
        {"File", "Close Window", "Ctrl+W", chain},
        {"Edit", "Undo", "Ctrl+Z", chain},
        {"Edit", "Cut", "Ctrl+X", chain},
        {"Edit", "Copy", "Ctrl+C", chain},
        {"Edit", "Paste", "Ctrl+V", chain},
        {"Edit", "Select All", "Ctrl+A", chain},
        {"Wallpaper", "Pause / Resume", "Ctrl+P"},
        {"Wallpaper", "Next in Playlist", "Ctrl+N"},
        {"Wallpaper", "Restore Previous Wallpaper", ""},
        {"View", "Home", "Ctrl+1"},
        {"View", "Explore", "Ctrl+2"},
        {"View", "Library", "Ctrl+3"},
        {"Window", "Open Vividra", "Ctrl+0"},
        {"Window", "Minimize", "Ctrl+M", chain},
    };
    EXPECT_EQ(rows(menus::mainMenu()), expected);
    // The delegate's items are always enabled in the main menu.
    for (const menus::Menu& menu : menus::mainMenu()) {
        for (const menus::Item& item : menu.items) EXPECT_TRUE(item.enabled) << item.title;
    }
}

TEST(MenusTest, TheWindowMenuListsTheOpenWindowsBelowASeparator) {
    // With two windows, the Window menu holds its two fixed rows, then a separator, then one row
    // per window. Each window row carries the window's index in the list given.
    const menus::Menu window = menus::mainMenu({"Vividra", "Vividra Settings"}).back();
    ASSERT_EQ(window.items.size(), 5u);
    EXPECT_TRUE(window.items[2].separator);
    EXPECT_EQ(window.items[3].title, "Vividra");
    EXPECT_EQ(window.items[3].action, Action::showWindow);
    EXPECT_EQ(window.items[3].window, 0);
    EXPECT_EQ(window.items[4].title, "Vividra Settings");
    EXPECT_EQ(window.items[4].window, 1);
    // No open window: no separator either.
    EXPECT_EQ(menus::mainMenu({}).back().items.size(), 2u);
}

TEST(MenusTest, TheStatusMenuFixesItsTitlesAndStatesFromTheModel) {
    struct Case {
        menus::StatusFacts facts;
        std::string pauseTitle;
        bool pauseEnabled;
        bool nextEnabled;
    };
    using vividra::AutomationMode;
    // The expected values show the pause title following the second fact and the pause row's state
    // following the third. Next in Playlist is enabled only in the playlist case.
    const std::vector<Case> cases{
        {{"No active wallpaper", false, false, AutomationMode::none}, "Pause Wallpaper", false, false},
        {{"Aurora", false, true, AutomationMode::playlist}, "Pause Wallpaper", true, true},
        {{"Aurora", true, true, AutomationMode::dayNight}, "Resume Wallpaper", true, false},
        {{"Aurora", true, false, AutomationMode::appearance}, "Resume Wallpaper", false, false},
    };
    for (const Case& each : cases) {
        const std::vector<menus::Item> items = menus::statusMenu(each.facts);
        ASSERT_EQ(items.size(), 9u);
        EXPECT_EQ(items[0].title, "Open Vividra");
        EXPECT_EQ(items[0].action, Action::open);
        EXPECT_EQ(items[1].title, each.facts.activeTitle);
        EXPECT_FALSE(items[1].enabled);
        EXPECT_FALSE(items[1].action);
        EXPECT_TRUE(items[2].separator);
        EXPECT_EQ(items[3].title, each.pauseTitle);
        EXPECT_EQ(items[3].enabled, each.pauseEnabled) << each.pauseTitle;
        EXPECT_EQ(items[4].title, "Next in Playlist");
        EXPECT_EQ(items[4].enabled, each.nextEnabled);
        EXPECT_EQ(items[5].title, "Restore Previous Wallpaper");
        EXPECT_TRUE(items[5].enabled);
        EXPECT_TRUE(items[6].separator);
        EXPECT_EQ(items[7].title, "Settings\u2026");
        EXPECT_EQ(items[8].title, "Quit Vividra");
        EXPECT_EQ(items[8].action, Action::terminate);
        // No status row has a key.
        for (const menus::Item& item : items) EXPECT_TRUE(item.key.empty()) << item.title;
    }
}

TEST(StatusIconTest, TheLogoBecomesItsShapeInTheLooksTextColour) {
    // A red disc on a transparent ground: the ground stays clear, the disc takes the colour.
    QImage logo(36, 36, QImage::Format_ARGB32);
    logo.fill(Qt::transparent);
    for (int y = 0; y < 36; ++y) {
        for (int x = 0; x < 36; ++x) {
            if ((x - 18) * (x - 18) + (y - 18) * (y - 18) < 100) logo.setPixelColor(x, y, QColor(255, 0, 0));
        }
    }
    for (const bool dark : {false, true}) {
        const QColor colour = vividra::statusIcon::textColour({.dark = dark});
        const QImage drawn = vividra::statusIcon::tinted(logo, colour, vividra::statusIcon::side);
        EXPECT_EQ(drawn.size(), QSize(18, 18));
        EXPECT_EQ(drawn.pixelColor(0, 0).alpha(), 0);
        EXPECT_EQ(drawn.pixelColor(9, 9).rgb(), colour.rgb());
    }
    // The two looks must give different text colours, so the picture differs between light and
    // dark.
    EXPECT_NE(vividra::statusIcon::textColour({.dark = true}), vividra::statusIcon::textColour({.dark = false}));
}

TEST(StatusIconTest, TheShippedLogoIsATemplateMark) {
    // The logo is loaded from the resources folder under the VIVIDRA_BUNDLE_DIR path.
    const auto logo = vividra::statusIcon::load(std::filesystem::path(VIVIDRA_BUNDLE_DIR) / "Contents/Resources");
    ASSERT_TRUE(logo);
    int opaque = 0;
    for (int y = 0; y < logo->height(); ++y) {
        for (int x = 0; x < logo->width(); ++x) opaque += logo->pixelColor(x, y).alpha() > 128 ? 1 : 0;
    }
    // A mark on a clear ground, not a filled tile (which a template shows as a plain block).
    EXPECT_EQ(logo->pixelColor(0, 0).alpha(), 0);
    EXPECT_EQ(logo->pixelColor(logo->width() / 2, logo->height() / 2).alpha(), 255);
    // Fewer than half of the pixels may have an alpha above 128.
    EXPECT_LT(opaque, logo->width() * logo->height() / 2);
}

TEST(StatusIconTest, WithoutTheLogoTheSparklesSymbolIsDrawn) {
    // A folder without the logo gives an empty optional.
    EXPECT_FALSE(vividra::statusIcon::load("/nonexistent-resources"));
    const QColor colour = vividra::statusIcon::textColour({});
    const QImage drawn = vividra::statusIcon::sparkles(colour, 18);
    int inked = 0;
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x) inked += drawn.pixelColor(x, y).alpha() > 200 ? 1 : 0;
    }
    // More than 10 pixels with alpha above 200 show that the fallback symbol actually drew
    // something.
    EXPECT_GT(inked, 10) << "the symbol font drew nothing";
    // An icon is still made without a logo.
    EXPECT_FALSE(vividra::statusIcon::icon(std::nullopt, {}).isNull());
}

}  // namespace
