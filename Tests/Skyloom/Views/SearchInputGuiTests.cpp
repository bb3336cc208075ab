// The search field in a window: it takes the focus by itself a turn after it is put there,
// with the cursor after the last character (UTF-16 units) and nothing selected; every key
// reports the whole text at once, Return submits once and inserts nothing, other keys go on
// as usual; a change from outside shows unless it equals the field's text (the cursor then
// stays); a field taken out before its turn focuses nothing.
#include <gtest/gtest.h>

#include <QQmlProperty>
#include <QQuickItem>
#include <QTest>

#include "Skyloom/Views/Design/TextSize.hpp"
#include "Support/App/EventLoop.hpp"
#include "Support/App/ViewHarness.hpp"

using namespace vividra;
using test::ViewHarness;

namespace {

// The owner of the field: the bound text, what the field reported, and a focus elsewhere
// that the field takes over when it comes.
constexpr const char* fieldView = R"(
    import QtQuick
    import Skyloom
    Rectangle {
        id: owner
        color: Design.background
        property string held: ""
        property var edits: []
        property int submits: 0
        property int escapes: 0
        property alias fieldShown: loader.active
        Keys.onEscapePressed: owner.escapes += 1
        Item { objectName: "elsewhere"; focus: true; Keys.onEscapePressed: owner.escapes += 1 }
        Loader {
            id: loader
            x: 40; y: 40; width: 400; height: 28
            active: false
            sourceComponent: SearchInput {
                objectName: "field"
                boundText: owner.held
                onEdited: (text) => { owner.edits = owner.edits.concat([text]); owner.held = text }
                onSubmit: owner.submits += 1
            }
        }
    })";

struct Shown {
    QQuickItem* root = nullptr;
    QQuickItem* field = nullptr;
};

Shown showField(ViewHarness& harness, const QString& held) {
    Shown shown;
    shown.root = harness.loadText(fieldView);
    if (!shown.root) return shown;
    shown.root->setProperty("held", held);
    shown.root->setProperty("fieldShown", true);
    shown.field = harness.item("field");
    return shown;
}

int cursorOf(QQuickItem* field) { return field->property("cursorPosition").toInt(); }
QString selectionOf(QQuickItem* field) { return field->property("selectedText").toString(); }

}  // namespace

TEST(SearchInputGuiTest, PutIntoAWindowItTakesTheFocusAfterTheLastCharacterAndTypingGoesOnAtTheEnd) {
    ViewHarness harness;
    // Two characters outside the Basic Multilingual Plane: four UTF-16 units.
    const QString held = QString::fromUtf8("Café \xF0\x9D\x84\x9E\xF0\x9F\x8C\x8A");
    const Shown shown = showField(harness, held);
    ASSERT_NE(shown.field, nullptr);
    EXPECT_FALSE(shown.field->hasActiveFocus()) << "the focus is taken on a later turn";
    // A cursor and a selection from before the turn are replaced.
    QMetaObject::invokeMethod(shown.field, "select", Q_ARG(int, 0), Q_ARG(int, 3));
    test::runOneTurn();
    test::runOneTurn();
    ASSERT_TRUE(shown.field->hasActiveFocus());
    EXPECT_EQ(shown.field->property("text").toString(), held);
    EXPECT_EQ(cursorOf(shown.field), held.size());
    EXPECT_EQ(held.size(), 9);
    EXPECT_TRUE(selectionOf(shown.field).isEmpty());

    for (const char character : {' ', 'x'}) QTest::keyClick(&harness.window(), character);
    test::runOneTurn();
    EXPECT_EQ(shown.root->property("held").toString(), held + " x");
    const QStringList edits = shown.root->property("edits").toStringList();
    EXPECT_EQ(edits, (QStringList{held + " ", held + " x"})) << "every key reports the whole text at once";

    harness.key(Qt::Key_Return);
    harness.key(Qt::Key_Enter);
    EXPECT_EQ(shown.root->property("submits").toInt(), 2) << "once per key";
    EXPECT_EQ(shown.field->property("text").toString(), held + " x") << "Return inserts nothing";
    EXPECT_EQ(shown.root->property("edits").toStringList().size(), 2);

    harness.key(Qt::Key_Escape);
    EXPECT_EQ(shown.root->property("escapes").toInt(), 1) << "Escape goes on to the field's surroundings";
    harness.key(Qt::Key_Left);
    harness.key(Qt::Key_Backspace);
    EXPECT_EQ(shown.root->property("held").toString(), held + "x") << "the usual editing keys";
}

TEST(SearchInputGuiTest, AChangeFromOutsideShowsUnlessItEqualsTheFieldsTextAndTheLookIsFixed) {
    ViewHarness harness;
    const Shown shown = showField(harness, "misty forest");
    ASSERT_NE(shown.field, nullptr);
    ASSERT_TRUE(test::runUntil([&] { return shown.field->hasActiveFocus(); }));

    QMetaObject::invokeMethod(shown.field, "select", Q_ARG(int, 2), Q_ARG(int, 5));
    shown.root->setProperty("held", "misty forest");
    EXPECT_EQ(selectionOf(shown.field), "sty") << "an equal text leaves the selection";
    QQmlProperty(shown.field, "cursorPosition").write(3);
    shown.root->setProperty("held", "rain");
    shown.root->setProperty("held", "misty forest");
    EXPECT_EQ(shown.field->property("text").toString(), "misty forest");
    QQmlProperty(shown.field, "cursorPosition").write(3);
    shown.root->setProperty("held", "misty forest");
    EXPECT_EQ(cursorOf(shown.field), 3) << "an equal text leaves the cursor";
    shown.root->setProperty("held", "");
    EXPECT_EQ(shown.field->property("text").toString(), "");
    EXPECT_TRUE(shown.root->property("edits").toStringList().isEmpty()) << "a change from outside is no edit";

    EXPECT_EQ(shown.field->property("placeholderText").toString(), "Search Wallpapers");
    EXPECT_EQ(shown.field->property("background").value<QObject*>(), nullptr) << "no border, bezel or fill";
    for (int step : {0, 3, 11}) {
        harness.context().textSize().setOverride(step);
        test::runOneTurn();
        EXPECT_EQ(shown.field->property("font").value<QFont>().pixelSize(), 22) << "fixed at step " << step;
    }
    shown.root->setProperty("held", "aurora");
    const auto node = harness.accessible("Search Wallpapers");
    ASSERT_TRUE(node.has_value()) << "named so whatever the text";
    EXPECT_EQ(node->role, QAccessible::EditableText);
    EXPECT_EQ(node->object, shown.field);
}

TEST(SearchInputGuiTest, AFieldTakenOutOfItsWindowBeforeItsTurnFocusesNothingAndFocusesAgainWhenPutBack) {
    ViewHarness harness;
    QQuickItem* root = harness.loadText(fieldView);
    ASSERT_NE(root, nullptr);
    QQuickItem* elsewhere = harness.item("elsewhere");
    ASSERT_TRUE(elsewhere->hasActiveFocus());

    // Destroyed before its turn.
    root->setProperty("fieldShown", true);
    ASSERT_NE(harness.item("field"), nullptr);
    root->setProperty("fieldShown", false);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    test::runOneTurn();
    test::runOneTurn();
    EXPECT_EQ(harness.window().activeFocusItem(), elsewhere);

    // Taken out of the window, alive, before its turn.
    root->setProperty("fieldShown", true);
    QQuickItem* field = harness.item("field");
    ASSERT_NE(field, nullptr);
    QQuickItem* holder = field->parentItem();
    field->setParentItem(nullptr);
    test::runOneTurn();
    test::runOneTurn();
    EXPECT_EQ(harness.window().activeFocusItem(), elsewhere);

    // Put back into the window, it focuses itself again.
    field->setParentItem(holder);
    EXPECT_TRUE(test::runUntil([&] { return field->hasActiveFocus(); }));
}
