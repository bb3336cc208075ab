// The main window's menu bar as a user opens it, in the four looks at the text factors 1.0
// and 2.0: each menu is drawn on top of the page and opaque, its rows' titles and keys are
// readable and none is cut or runs into its key, and nothing prints a QML warning.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>
#include <QtQuickTest/quicktest.h>

#include <algorithm>
#include <functional>

#include "Skyloom/Shell/ShellFixture.hpp"
#include "Support/App/ViewAudit.hpp"
#include "Support/App/ViewHarness.hpp"
#include "WallpaperCore/Persistence/StateRepository.hpp"

namespace {

namespace test = vividra::test;
using vividra::Page;
using vividra::PersistentState;

// Sets up the launch with a catalogue of two wallpapers and a saved state whose welcome flag is
// set. The state is written in the constructor, so it is already on disk under data.path() when
// the test calls launch().
class MenuLayeringGuiTest : public testing::Test, public test::ShellFixture {
protected:
    MenuLayeringGuiTest() {
        setCatalog({test::wallpaperRecord(11, "Aurora"), test::wallpaperRecord(12, "Beach")});
        PersistentState saved;
        saved.hasSeenWelcome = true;
        vividra::StateRepository(data.path()).save(saved);
    }
};

// The texts of a row that run into each other: the title's right edge past the key's left.
std::vector<std::string> overlappingTexts(QQuickItem* row, const std::string& where) {
    // Gathers the row's visible, non-empty text items, then compares every pair of them. With n
    // texts this makes n·(n−1)/2 checks, which stays small for one menu row.
    std::vector<QQuickItem*> texts;
    std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
        // Returning here also skips all of a hidden item's children, so text inside a hidden part
        // of the row never counts as a clash.
        if (!item->isVisible()) return;
        if (item->inherits("QQuickText") && !item->property("text").toString().isEmpty()) texts.push_back(item);
        for (QQuickItem* child : item->childItems()) collect(child);
    };
    collect(row);
    std::vector<std::string> faults;
    for (std::size_t first = 0; first < texts.size(); ++first) {
        for (std::size_t second = first + 1; second < texts.size(); ++second) {
            const auto drawn = [](QQuickItem* text) {
                // Only the painted part of a text counts. For example, an item 200 wide holding 80
                // of right-aligned text gives a width of 80 and a left of 120, so the empty space
                // on its left cannot clash with a neighbour.
                const double width = std::min(text->width(), text->property("contentWidth").toDouble());
                double left = 0;
                const int alignment = text->property("effectiveHorizontalAlignment").toInt();
                if (alignment & Qt::AlignRight) left = text->width() - width;
                else if (alignment & Qt::AlignHCenter) left = (text->width() - width) / 2;
                // Each rectangle is mapped to the scene so that texts with different parents can
                // be compared.
                return text->mapRectToScene(QRectF(left, 0, width, text->height()));
            };
            const QRectF a = drawn(texts[first]);
            const QRectF b = drawn(texts[second]);
            // An overlap of one pixel or less is allowed, so touching edges or a rounded pixel is
            // not reported as a fault.
            if (a.intersects(b) && (a & b).width() > 1) {
                faults.push_back(where + ": \"" + texts[first]->property("text").toString().toStdString() +
                                 "\" runs into \"" + texts[second]->property("text").toString().toStdString() + "\"");
            }
        }
    }
    return faults;
}

}  // namespace

TEST_F(MenuLayeringGuiTest, EveryMenuOfTheMenuBarIsOnTopOpaqueAndReadableInEveryLookAndTextSize) {
    // The catcher is made before launch so that it also records any warnings printed while the QML
    // loads.
    test::QmlWarningCatcher warnings;
    launch();
    QQuickView& main = *delegate->mainWindow();
    // Clicks and key presses need an exposed window that holds the focus, so the test waits for
    // both first.
    ASSERT_TRUE(test::runUntil([&] { return main.isExposed() && QGuiApplication::focusWindow() == &main; }));
    delegate->model()->setPage(Page::library);
    auto* bar = main.rootObject()->findChild<QQuickItem*>(QStringLiteral("mainMenuBar"));
    ASSERT_NE(bar, nullptr);
    // The titles along the bar, with their menus.
    std::vector<QQuickItem*> titles;
    // findChildren returns items in object order, not in the order they appear, so the titles are
    // sorted by their x position in the scene at the next step.
    for (QQuickItem* item : bar->findChildren<QQuickItem*>())
        if (item->objectName().startsWith("menuBarItem:")) titles.push_back(item);
    std::ranges::sort(titles, {}, [](QQuickItem* item) { return item->mapToScene({0, 0}).x(); });
    const int count = static_cast<int>(titles.size());
    ASSERT_GE(count, 5);

    struct Look {
        const char* name;
        vividra::platform::Look look;
    };
    // Four looks, each given as a pair of flags in the order the names state them.
    const Look looks[] = {{"light", {false, false}},
                          {"dark", {true, false}},
                          {"light high contrast", {false, true}},
                          {"dark high contrast", {true, true}}};
    std::vector<std::string> faults;
    int opened = 0;
    for (const Look& look : looks) {
        for (double factor : {1.0, 2.0}) {
            // The look and text factor are set again before each group of menus. The wait for
            // polish at each click lets the layout take the new sizes before the title's position
            // is read.
            delegate->model()->appearance().setOverride(look.look);
            textScaling.set(factor);
            for (int index = 0; index < count; ++index) {
                QQuickItem* titleItem = titles[index];
                QObject* menu = titleItem->property("menu").value<QObject*>();
                ASSERT_NE(menu, nullptr);
                const QString title = menu->property("title").toString();
                QQuickTest::qWaitForPolish(&main);
                QTest::mouseClick(&main, Qt::LeftButton, {},
                                  titleItem->mapToScene({titleItem->width() / 2, titleItem->height() / 2}).toPoint());
                // A menu that fails to open is recorded and skipped. No Escape is sent for it,
                // because nothing is open.
                if (!test::runUntil([&] { return menu->property("opened").toBool(); })) {
                    faults.push_back(std::string(look.name) + ": the " + title.toStdString() + " menu does not open");
                    continue;
                }
                ++opened;
                // std::to_string(1.0) gives "1.000000", so the first three characters, "1.0", name
                // the factor.
                const std::string where =
                    std::string(look.name) + ", text " + std::to_string(factor).substr(0, 3) + ", " + title.toStdString();
                for (const std::string& fault : test::auditLayering(main, menu, where)) faults.push_back(fault);
                auto* panel = menu->property("background").value<QQuickItem*>();
                // The popup's own item is found as the parent of the menu's background panel. This
                // is the item whose texts are audited.
                QQuickItem* popupItem = panel ? panel->parentItem() : nullptr;
                ASSERT_NE(popupItem, nullptr);
                const test::TextAudit audit = test::auditTexts(main, where, {popupItem});
                faults.insert(faults.end(), audit.faults.begin(), audit.faults.end());
                for (QQuickItem* row : test::menuItems(menu))
                    for (const std::string& fault : overlappingTexts(row, where)) faults.push_back(fault);
                QTest::keyClick(&main, Qt::Key_Escape);
                // The test waits for the menu to be hidden before it clicks the next title, so
                // each click opens a fresh menu.
                ASSERT_TRUE(test::runUntil([&] { return !menu->property("visible").toBool(); }));
            }
        }
    }
    // Faults are gathered and reported at the end, so one bad menu does not hide the results for
    // the others. The ASSERTs above still stop the test.
    for (const std::string& fault : faults) ADD_FAILURE() << fault;
    // There are 4 looks × 2 text factors = 8 passes over every title. With five titles, 40 menus
    // must open.
    EXPECT_EQ(opened, 8 * count);
    EXPECT_TRUE(warnings.warnings().isEmpty()) << warnings.warnings().join("\n").toStdString();
}
