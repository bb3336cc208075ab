// What a screen reader reads is what is on screen: after each search edit the cards of the
// accessibility tree that read as shown are exactly the search's results, and the others
// take no press, as a rail's cards waiting for reuse do; disabled controls read disabled
// and announce when that changes; the toast and the progress strip are an alert and a
// progress bar named by their text, shown only while on screen and announced with it.
// Read in process through Qt's interfaces and, in a child of this program on a private
// session bus with at-spi2-core's accessibility bus, over AT-SPI.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QProcessEnvironment>
#include <QQuickItem>
#include <QTest>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Support/App/AtSpiTree.hpp"
#include "Support/App/ChildTest.hpp"
#include "Support/App/EventLoop.hpp"
#include "Support/App/ViewHarness.hpp"
#include "Support/PrivateBus.hpp"

using namespace vividra;
using test::ViewHarness;
using namespace std::chrono_literals;

namespace {

// Five titles that begin with an A (two rows of three cards in the window below) and one
// that does not; "Aurora" matches one.
void useCatalog(ViewHarness& harness) {
    harness.fixture.setCatalog({test::wallpaperRecord(1, "Aurora Drift", 1, "2024-01-06", 60),
                                test::wallpaperRecord(2, "Azure Tide", 1, "2024-01-05", 50),
                                test::wallpaperRecord(3, "Amber Glow", 1, "2024-01-04", 40),
                                test::wallpaperRecord(4, "Alpine Lake", 1, "2024-01-03", 30),
                                test::wallpaperRecord(5, "Ash Flare", 1, "2024-01-02", 20),
                                test::wallpaperRecord(6, "Nebula Bloom", 1, "2024-01-01", 10)});
    harness.fixture.resources.write("categories.json",
                                    R"({"categories":[{"id":1,"category_name":"Nature","wallpaper_key":1}]})");
}

// The search panel with the bottom strip and a few disabled controls, as the main window
// lays them out.
constexpr const char* page = R"(
import QtQuick
import Skyloom
Item {
    SearchOverlay { anchors.fill: parent }
    BottomStrip { anchors.fill: parent }
    Row {
        SettingsButton { objectName: "reclaim"; title: "Reclaim…"; enabled: false }
        SettingsButton { objectName: "show"; title: "Show…"; enabled: false }
    }
}
)";

// The titles of the model's search results: the cards the grid draws (they all fit).
std::set<QString> resultTitles(ViewHarness& harness) {
    std::set<QString> titles;
    for (const Wallpaper& wallpaper : harness.model().searchResults())
        titles.insert(QString::fromStdString(wallpaper.title));
    return titles;
}

// A card's title: its accessible name is "title, category, resolution".
QString titleOf(const QString& name) { return name.section(QStringLiteral(", "), 0, 0); }

bool isCard(const test::AccessibleNode& node) {
    return node.object != nullptr && node.object->objectName() == QLatin1String("wallpaperCard");
}

// The titles of the cards of Qt's tree that read as shown.
std::set<QString> shownCardTitles(ViewHarness& harness) {
    std::set<QString> titles;
    for (const test::AccessibleNode& node : harness.accessibilityTree()) {
        if (isCard(node) && !node.state.invisible && !node.state.offscreen) titles.insert(titleOf(node.name));
    }
    return titles;
}

std::string joined(const std::set<QString>& texts) {
    return QStringList(texts.begin(), texts.end()).join(QStringLiteral(" | ")).toStdString();
}

// Each search edit, as the user makes it: a pause after "A" lets the grid lay out two
// rows, which "Aurora" then takes away; back to "A" the rows return; "" removes the grid.
const std::vector<QString> edits{QStringLiteral("A"), QStringLiteral("Aurora"), QStringLiteral("A"),
                                 QStringLiteral("Am"), QStringLiteral(""), QStringLiteral("Ash")};

// Writes the search text and lets the grid lay out the change.
void edit(ViewHarness& harness, const QString& text) {
    harness.model().setSearchText(text.toStdString());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QTest::qWait(0);
    test::runUntil([&] { return shownCardTitles(harness) == resultTitles(harness); }, 2s);
}

TEST(ScreenReaderGuiTest, AfterEachSearchEditTheCardsReadAsShownAreTheResultsAndTheOthersTakeNoPress) {
    ViewHarness harness({1280, 800});
    useCatalog(harness);
    harness.model().setSearchVisible(true);
    ASSERT_NE(harness.loadText(page), nullptr);

    for (const QString& text : edits) {
        SCOPED_TRACE("after the edit to \"" + text.toStdString() + "\"");
        edit(harness, text);
        if (text == QLatin1String("A")) ASSERT_GE(harness.model().searchResults().size(), 5u) << "two rows";
        if (text == QLatin1String("Aurora")) ASSERT_EQ(resultTitles(harness), std::set<QString>{"Aurora Drift"});
        EXPECT_EQ(joined(shownCardTitles(harness)), joined(resultTitles(harness)));

        // A card the grid keeps for reuse or is taking away reads as invisible and a press
        // through the tree does nothing.
        for (const test::AccessibleNode& node : harness.accessibilityTree()) {
            if (!isCard(node) || resultTitles(harness).contains(titleOf(node.name))) continue;
            EXPECT_TRUE(node.state.invisible) << node.name.toStdString() << " reads as shown";
            QAccessibleInterface* card = QAccessible::queryAccessibleInterface(node.object);
            ASSERT_NE(card, nullptr);
            ASSERT_NE(card->actionInterface(), nullptr);
            card->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
            EXPECT_FALSE(harness.model().selection().has_value()) << node.name.toStdString() << " opened";
            harness.model().setSelection(std::nullopt);
        }
    }

    // A shown card still opens its wallpaper when pressed.
    for (const test::AccessibleNode& node : harness.accessibilityTree()) {
        if (!isCard(node) || titleOf(node.name) != QLatin1String("Ash Flare")) continue;
        QAccessible::queryAccessibleInterface(node.object)->actionInterface()->doAction(
            QAccessibleActionInterface::pressAction());
    }
    ASSERT_TRUE(harness.model().selection().has_value());
    EXPECT_EQ(harness.model().selection()->title, "Ash Flare");
}

TEST(ScreenReaderGuiTest, ARailsCardsPooledForReuseReadAsInvisibleAndTakeNoPress) {
    ViewHarness harness({1600, 600});
    std::vector<Json> records;
    for (int key = 1; key <= 12; ++key)
        records.push_back(test::wallpaperRecord(key, "Rail " + std::to_string(key), 1, "2024-01-" + std::to_string(10 + key)));
    harness.fixture.setCatalog(records);
    ASSERT_NE(harness.loadText("import QtQuick\nimport Skyloom\n"
                               "WallpaperRow { objectName: \"rail\"; pageWidth: 1600; title: \"Fresh\"; items: Lists.results }"),
              nullptr);
    auto* cards = harness.item("rail")->findChild<QQuickItem*>("railCards");
    ASSERT_NE(cards, nullptr);
    // To the end of the rail: the first cards leave the view and wait in its pool.
    cards->setProperty("contentX", cards->property("contentWidth").toDouble());
    QMetaObject::invokeMethod(cards, "returnToBounds");
    QTest::qWait(0);
    std::set<QObject*> placed;
    for (int index = 0; index < cards->property("count").toInt(); ++index) {
        QQuickItem* slot = nullptr;
        QMetaObject::invokeMethod(cards, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, slot), Q_ARG(int, index));
        if (slot != nullptr) placed.insert(slot->findChild<QQuickItem*>("wallpaperCard"));
    }
    // The view keeps its current item where it is, out of view.
    if (auto* current = cards->property("currentItem").value<QQuickItem*>())
        placed.insert(current->findChild<QQuickItem*>("wallpaperCard"));
    int pooled = 0;
    for (const test::AccessibleNode& node : harness.accessibilityTree()) {
        if (!isCard(node) || placed.contains(node.object)) continue;
        ++pooled;
        EXPECT_TRUE(node.state.invisible) << node.name.toStdString() << " reads as shown";
        QAccessible::queryAccessibleInterface(node.object)->actionInterface()->doAction(
            QAccessibleActionInterface::pressAction());
        EXPECT_FALSE(harness.model().selection().has_value()) << node.name.toStdString() << " opened";
        harness.model().setSelection(std::nullopt);
    }
    EXPECT_GT(pooled, 0) << "the scroll put cards into the pool";
}

TEST(ScreenReaderGuiTest, DisabledControlsReadDisabledWhetherSetOnThemOrOnAParent) {
    ViewHarness harness({800, 300});
    ASSERT_NE(harness.loadText(R"(
import QtQuick
import QtQuick.Controls
import Skyloom
Column {
    SettingsButton { objectName: "reclaim"; title: "Reclaim…"; enabled: false }
    SettingsButton { objectName: "show"; title: "Show…"; enabled: false }
    RoundButton { objectName: "quality"; symbol: "sparkles"; label: "Original quality"; enabled: false }
    PushButton { objectName: "cancel"; text: "Cancel" }
    Switch { objectName: "enable"; text: "Enable"; Accessible.name: text; enabled: false }
    Item {
        objectName: "group"
        enabled: false
        width: 100; height: 30
        PushButton { objectName: "inside"; text: "Inside a disabled group" }
    }
}
)"),
              nullptr);
    struct Case {
        const char* objectName;
        bool disabled;
    };
    for (const Case& each : std::vector<Case>{{"reclaim", true},
                                              {"show", true},
                                              {"quality", true},
                                              {"cancel", false},
                                              {"enable", true},
                                              {"inside", true}}) {
        SCOPED_TRACE(each.objectName);
        QQuickItem* item = harness.item(QString::fromLatin1(each.objectName));
        ASSERT_NE(item, nullptr);
        bool found = false;
        for (const test::AccessibleNode& node : harness.accessibilityTree()) {
            if (node.object != item) continue;
            found = true;
            EXPECT_EQ(node.state.disabled, each.disabled);
            EXPECT_EQ(node.state.focusable, !each.disabled) << "a disabled control takes no focus";
        }
        EXPECT_TRUE(found) << "in the tree";
    }

    // Enabled and disabled again, directly or through a parent, each change is read.
    QQuickItem* reclaim = harness.item("reclaim");
    reclaim->setEnabled(true);
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(reclaim)->state().disabled);
    QQuickItem* inside = harness.item("inside");
    harness.item("group")->setEnabled(true);
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(inside)->state().disabled);
    harness.item("group")->setEnabled(false);
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(inside)->state().disabled);
}

TEST(ScreenReaderGuiTest, TheToastAndTheProgressAreAnAlertAndAProgressBarShownWhileOnScreen) {
    ViewHarness harness({1280, 800});
    ASSERT_NE(harness.loadText("import QtQuick\nimport Skyloom\nBottomStrip { anchors.fill: parent }"), nullptr);
    QQuickItem* toast = harness.item("toastStrip");
    QQuickItem* progress = harness.item("progressStrip");
    ASSERT_TRUE(toast && progress);
    // The node of an item, if the tree holds one.
    const auto nodeOf = [&](QObject* object) -> std::optional<test::AccessibleNode> {
        for (const test::AccessibleNode& node : harness.accessibilityTree())
            if (node.object == object) return node;
        return std::nullopt;
    };
    const auto shown = [&](QObject* object) {
        const auto node = nodeOf(object);
        return node && !node->state.invisible;
    };
    EXPECT_FALSE(shown(toast)) << "no empty alert reads as shown";
    EXPECT_FALSE(shown(progress));

    struct Case {
        const char* what;
        QQuickItem* strip;
        QAccessible::Role role;
        std::function<void(OptionalText)> set;
    };
    AppModel& model = harness.model();
    for (const Case& each : std::vector<Case>{
             {"toast", toast, QAccessible::AlertMessage, [&](OptionalText text) { model.setToast(std::move(text)); }},
             {"progress", progress, QAccessible::ProgressBar,
              [&](OptionalText text) { model.setOperation(std::move(text)); }}}) {
        SCOPED_TRACE(each.what);
        each.set("Added to Evening");
        EXPECT_TRUE(test::runUntil([&] { return shown(each.strip); }, 5s)) << "it shows a turn after its text";
        const auto node = nodeOf(each.strip);
        ASSERT_TRUE(node.has_value());
        EXPECT_EQ(node->role, each.role);
        EXPECT_EQ(node->name, "Added to Evening");
        EXPECT_FALSE(node->state.invisible);
        each.set(std::nullopt);
        QTest::qWait(0);
        EXPECT_FALSE(shown(each.strip)) << "gone from the screen";
    }
}

// ---- Over AT-SPI, in a child process that joins a private accessibility bus ----

constexpr const char* childVariable = "VIVIDRA_SCREEN_READER_CHILD";

// Runs this test alone in a child of this program on a private session bus with
// at-spi2-core's accessibility bus; true when the child's own expectations held.
bool runOnAccessibilityBus(const QString& test) {
    test::PrivateBus session;
    std::optional<QProcessEnvironment> environment = test::accessibilityBusEnvironment(session);
    if (!environment) return false;
    environment->insert(QString::fromLatin1(childVariable), QStringLiteral("1"));
    return test::runTestInChild(test, *environment);
}

// The accessibility events of a stretch of a test, caught before the platform's bridge
// (which gets none meanwhile). Qt sends events only while a bridge is active: on the
// accessibility bus.
class AccessibilityEvents {
public:
    AccessibilityEvents() {
        QAccessible::setActive(true);
        seen().clear();
        QAccessible::installUpdateHandler(&record);
    }
    ~AccessibilityEvents() { QAccessible::installUpdateHandler(nullptr); }
    AccessibilityEvents(const AccessibilityEvents&) = delete;
    AccessibilityEvents& operator=(const AccessibilityEvents&) = delete;

    struct Event {
        QObject* object;
        QAccessible::Event type;
        QAccessible::State changed;
    };
    static std::vector<Event>& seen() {
        static std::vector<Event> events;
        return events;
    }
    // Whether `object` announced a change of its disabled state.
    static bool disabledChange(QObject* object) {
        return std::ranges::any_of(seen(), [&](const Event& event) {
            return event.object == object && event.type == QAccessible::StateChanged && event.changed.disabled;
        });
    }
    // Whether `object` announced that it shows, after it announced its new name (a screen
    // reader reads the name it has when it hears the show).
    static bool shownWithItsName(QObject* object) {
        const auto of = [&](QAccessible::Event type) {
            return std::ranges::find_if(seen(), [&](const Event& event) { return event.object == object && event.type == type; });
        };
        const auto named = of(QAccessible::NameChanged);
        const auto shown = of(QAccessible::ObjectShow);
        return shown != seen().end() && named < shown;
    }

private:
    static void record(QAccessibleEvent* event) {
        QAccessible::State changed;
        if (event->type() == QAccessible::StateChanged) changed = static_cast<QAccessibleStateChangeEvent*>(event)->changedStates();
        seen().push_back({event->object(), event->type(), changed});
    }
};

// The titles of the cards the AT-SPI tree reads as showing, and the elements of the cards
// that it does not.
struct AtSpiCards {
    std::set<QString> showing;
    std::vector<test::AtSpiElement> hidden;
};
AtSpiCards atSpiCards(const std::vector<test::AtSpiElement>& elements) {
    AtSpiCards cards;
    // The elements below the results list.
    for (auto list = elements.begin(); list != elements.end(); ++list) {
        if (list->role != test::atSpiRole::list || list->name != QLatin1String("Search results")) continue;
        for (auto card = list + 1; card != elements.end() && card->depth > list->depth; ++card) {
            if (card->role != test::atSpiRole::pushButton) continue;
            if (card->has("showing") && card->has("visible")) cards.showing.insert(titleOf(card->name));
            else cards.hidden.push_back(*card);
        }
    }
    return cards;
}

const test::AtSpiElement* named(const std::vector<test::AtSpiElement>& elements, const QString& name) {
    for (const test::AtSpiElement& element : elements)
        if (element.name == name) return &element;
    return nullptr;
}

TEST(ScreenReaderAtSpi, ReadsTheDrawnCardsDisabledButtonsAndTheToastAsAScreenReaderDoes) {
    if (qEnvironmentVariableIsEmpty(childVariable)) {
        EXPECT_TRUE(runOnAccessibilityBus(
            QStringLiteral("ScreenReaderAtSpi.ReadsTheDrawnCardsDisabledButtonsAndTheToastAsAScreenReaderDoes")));
        return;
    }
    ViewHarness harness({1280, 800});
    useCatalog(harness);
    harness.model().setSearchVisible(true);
    ASSERT_NE(harness.loadText(page), nullptr);
    test::AtSpiTree tree;
    ASSERT_TRUE(tree.ready()) << "the registry lists this process";

    for (const QString& text : edits) {
        SCOPED_TRACE("after the edit to \"" + text.toStdString() + "\"");
        edit(harness, text);
        const AtSpiCards cards = atSpiCards(tree.elements());
        EXPECT_EQ(joined(cards.showing), joined(resultTitles(harness)));
        for (const test::AtSpiElement& card : cards.hidden) {
            EXPECT_FALSE(card.has("visible")) << card.name.toStdString();
            tree.press(card);
            EXPECT_FALSE(harness.model().selection().has_value()) << card.name.toStdString() << " opened";
            harness.model().setSelection(std::nullopt);
        }
    }

    // The disabled buttons: neither enabled nor sensitive; enabled, one says so and reads so.
    std::vector<test::AtSpiElement> elements = tree.elements();
    for (const char* name : {"Reclaim…", "Show…"}) {
        const test::AtSpiElement* button = named(elements, QString::fromUtf8(name));
        ASSERT_NE(button, nullptr) << name;
        EXPECT_EQ(button->role, test::atSpiRole::pushButton);
        EXPECT_FALSE(button->has("enabled") || button->has("sensitive"))
            << name << ": " << button->states.join(",").toStdString();
    }
    EXPECT_TRUE(named(elements, QStringLiteral("Clear search"))->has("enabled")) << "an enabled one reads enabled";
    {
        AccessibilityEvents events;
        harness.item("reclaim")->setEnabled(true);
        EXPECT_TRUE(AccessibilityEvents::disabledChange(harness.item("reclaim"))) << "the change is announced";
    }
    const test::AtSpiElement* reclaim = named(tree.elements(), QStringLiteral("Reclaim…"));
    ASSERT_NE(reclaim, nullptr);
    EXPECT_TRUE(reclaim->has("enabled") && reclaim->has("sensitive"));

    // The toast, then the progress: an alert and a progress bar named by the text, showing
    // while on screen, each announced as it shows.
    struct Case {
        const char* text;
        int role;
        const char* strip;
        std::function<void(OptionalText)> set;
    };
    AppModel& model = harness.model();
    for (const Case& each : std::vector<Case>{
             {"Added to Evening", test::atSpiRole::alert, "toastStrip",
              [&](OptionalText text) { model.setToast(std::move(text)); }},
             {"Applying Aurora Drift", test::atSpiRole::progressBar, "progressStrip",
              [&](OptionalText text) { model.setOperation(std::move(text)); }}}) {
        SCOPED_TRACE(each.text);
        {
            AccessibilityEvents events;
            each.set(each.text);
            QQuickItem* item = harness.item(QString::fromLatin1(each.strip));
            test::runUntil([&] { return item->isVisible(); }, 5s);
            EXPECT_TRUE(AccessibilityEvents::shownWithItsName(item));
        }
        elements = tree.elements();
        const test::AtSpiElement* strip = named(elements, QString::fromUtf8(each.text));
        ASSERT_NE(strip, nullptr);
        EXPECT_EQ(strip->role, each.role);
        EXPECT_TRUE(strip->has("showing"));
    }
    for (const test::AtSpiElement& element : elements)
        EXPECT_FALSE(element.role == test::atSpiRole::alert && element.has("showing")) << "the operation hides the toast";
}

}  // namespace
