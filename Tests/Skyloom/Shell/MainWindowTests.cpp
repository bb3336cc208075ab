// Where a new main window goes: fitted to the primary screen's available area and
// centred, or the frame of the last launch while it still reaches a screen.
#include <gtest/gtest.h>

#include "Skyloom/Shell/WindowFit.hpp"

namespace {

namespace windowFit = vividra::windowFit;

TEST(MainWindowFit, FitsTheAvailableAreaLessSixtyUpToTheCreationSizeAndCentres) {
    const struct {
        QRect available;
        QRect content;
    } cases[] = {
        {QRect(0, 0, 1440, 875), QRect(30, 30, 1380, 815)},
        {QRect(0, 0, 2560, 1415), QRect(483, 185, 1594, 1044)},
        {QRect(0, 0, 1280, 800), QRect(30, 30, 1220, 740)},
        // A panel at the top and a screen to the right of another.
        {QRect(1920, 32, 1920, 1048), QRect(1920 + 163, 32 + 30, 1594, 988)},
        // Below the minimum size the window keeps it and overhangs the area evenly.
        {QRect(0, 0, 800, 600), QRect(-80, -40, 960, 680)},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(windowFit::fitted(row.available), row.content) << row.available.width() << "x" << row.available.height();
    }
}

TEST(MainWindowFit, RestoresASavedFrameOnlyWhileItStillReachesAScreen) {
    const std::vector<QRect> screens{QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 800)};
    const struct {
        std::optional<QRect> saved;
        std::optional<QRect> restored;
    } cases[] = {
        {std::nullopt, std::nullopt},
        {QRect(100, 80, 1200, 800), QRect(100, 80, 1200, 800)},
        {QRect(2000, 50, 1000, 700), QRect(2000, 50, 1000, 700)},
        // Grown to the minimum size.
        {QRect(100, 80, 300, 200), QRect(100, 80, 960, 680)},
        // Mostly off the screens, but a grabbable part remains.
        {QRect(-800, -500, 1000, 700), QRect(-800, -500, 1000, 700)},
        // On a screen that is gone, or hardly reaching one: fitted anew.
        {QRect(4000, 0, 1000, 700), std::nullopt},
        {QRect(-950, 100, 1000, 700), std::nullopt},
        {QRect(), std::nullopt},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(windowFit::restored(row.saved, screens), row.restored)
            << (row.saved ? row.saved->x() : 0) << "," << (row.saved ? row.saved->y() : 0);
    }
}

}  // namespace
