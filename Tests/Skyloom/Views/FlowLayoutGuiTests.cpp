// The flow layout as a QML item: its visible children and a repeater's delegates placed
// in order at their implicit sizes, placed again when the width, a child's size or the
// children change; 1000 wide when no width is set; made inside a hidden page that an
// effect draws, it places its children all the same.
#include <gtest/gtest.h>

#include <QQuickItem>

#include "Skyloom/Views/ExploreFixture.hpp"
#include "Support/App/EventLoop.hpp"
#include "Support/App/ViewHarness.hpp"

using namespace vividra;
using test::ViewHarness;

namespace {

// `flow` has a fixed width of 300, spacing 14, a hidden child between `a` and `b`, and a repeater
// whose count comes from the root's `blocks` property. `free` sets no width, so the 1000 default
// applies to it.
constexpr const char* flowView = R"(
    import QtQuick
    import Skyloom
    Item {
        property alias blocks: repeater.model
        FlowLayout {
            objectName: "flow"
            width: 300
            spacing: 14
            Rectangle { objectName: "a"; implicitWidth: 100; implicitHeight: 30 }
            Rectangle { objectName: "hidden"; visible: false; implicitWidth: 100; implicitHeight: 30 }
            Rectangle { objectName: "b"; implicitWidth: 100; implicitHeight: 30 }
            Repeater {
                id: repeater
                model: 2
                Rectangle { objectName: "r" + index; implicitWidth: 100; implicitHeight: 40 }
            }
        }
        FlowLayout {
            objectName: "free"
            y: 200
            spacing: 10
            Rectangle { implicitWidth: 600; implicitHeight: 20 }
            Rectangle { objectName: "second"; implicitWidth: 600; implicitHeight: 20 }
        }
    })";

}  // namespace

TEST(FlowLayoutGuiTest, PlacesItsChildrenByTheRuleAndAgainOnEveryChange) {
    ViewHarness harness({1280, 600});
    ASSERT_NE(harness.loadText(flowView), nullptr);
    test::settle(harness);
    QQuickItem* flow = harness.item("flow");
    // A missing item records a failure and returns (-1, -1), so the comparisons that follow fail
    // rather than dereference null.
    const auto at = [&](const char* name) {
        QQuickItem* item = test::findNamed(harness.root(), name);
        EXPECT_NE(item, nullptr) << name;
        return item ? item->position() : QPointF(-1, -1);
    };
    EXPECT_EQ(at("a"), QPointF(0, 0));
    EXPECT_EQ(at("b"), QPointF(114, 0)) << "the hidden child takes no place";
    EXPECT_EQ(at("r0"), QPointF(0, 44)) << "the third would end at 328; the row below the taller one";
    EXPECT_EQ(at("r1"), QPointF(114, 44));
    // The first row is 30 tall and the second 40: 30 + 14 + 40 = 84, and the height follows the
    // implicit height.
    EXPECT_EQ(flow->implicitHeight(), 84);
    EXPECT_EQ(flow->height(), 84);
    EXPECT_EQ(flow->property("rows").toInt(), 2);
    EXPECT_EQ(harness.item("a")->size(), QSizeF(100, 30)) << "every child at its implicit size";

    // At 500 all four fit in one row: 0, 114, 228 and 342, the last ending at 442. The height
    // becomes the taller delegates' 40.
    flow->setWidth(500);
    test::settle(harness);
    EXPECT_EQ(at("r1"), QPointF(342, 0));
    EXPECT_EQ(flow->height(), 40);
    EXPECT_EQ(flow->property("rows").toInt(), 1);

    // With `a` at 250, `b` sits at 264 and `r0` at 378, ending at 478. `r1` would end at 592, so
    // it wraps to 40 + 14 = 54 because `r0` is 40 tall.
    harness.item("a")->setImplicitWidth(250);
    test::settle(harness);
    EXPECT_EQ(at("b"), QPointF(264, 0));
    EXPECT_EQ(at("r0"), QPointF(378, 0)) << "ends at 478";
    EXPECT_EQ(at("r1"), QPointF(0, 54)) << "below the taller r0";

    test::findNamed(harness.root(), "hidden")->setVisible(true);
    // Shows the hidden child and grows the repeater to three delegates in one step. One settle
    // must handle both changes.
    harness.root()->setProperty("blocks", 3);
    test::settle(harness);
    EXPECT_EQ(at("hidden"), QPointF(264, 0)) << "shown, it takes its place in child order";
    EXPECT_EQ(at("b"), QPointF(378, 0));
    // The first row now ends with `b` at 478. `r0` wraps to 30 + 14 = 44, since that row's
    // children are 30 tall, and `r1` and `r2` follow at 114 and 228.
    EXPECT_EQ(at("r0"), QPointF(0, 44));
    EXPECT_EQ(at("r2"), QPointF(228, 44)) << "a delegate added later joins after its repeater's others";
    EXPECT_EQ(flow->property("rows").toInt(), 2);

    QQuickItem* free = harness.item("free");
    // 600 + 10 + 600 = 1210 exceeds 1000, so `second` wraps to 20 + 10 = 30, for a height of 50.
    EXPECT_EQ(free->width(), 1000) << "no width set: the rows wrap at 1000, which it reports";
    EXPECT_EQ(harness.item("second")->position(), QPointF(0, 30));
    EXPECT_EQ(free->height(), 50);
}

// The page is invisible but drawn through a live ShaderEffectSource. The layout must still place
// `b` at 114 and wrap `c` to 30 + 14 = 44.
TEST(FlowLayoutGuiTest, MadeInsideAHiddenPageDrawnByAnEffectItPlacesItsChildren) {
    ViewHarness harness({640, 400});
    ASSERT_NE(harness.loadText(R"(
        import QtQuick
        import Skyloom
        Item {
            Item {
                id: page
                objectName: "page"
                visible: false
                width: 300
                height: 200
                FlowLayout {
                    objectName: "flow"
                    width: 300
                    spacing: 14
                    Rectangle { objectName: "a"; implicitWidth: 100; implicitHeight: 30 }
                    Rectangle { objectName: "b"; implicitWidth: 100; implicitHeight: 30 }
                    Rectangle { objectName: "c"; implicitWidth: 100; implicitHeight: 30 }
                }
            }
            ShaderEffectSource { sourceItem: page; width: 300; height: 200; live: true }
        })"),
              nullptr);
    test::settle(harness);
    const auto at = [&](const char* name) { return test::findNamed(harness.root(), name)->position(); };
    EXPECT_EQ(at("b"), QPointF(114, 0));
    EXPECT_EQ(at("c"), QPointF(0, 44));
    EXPECT_EQ(harness.item("flow")->property("rows").toInt(), 2);

    harness.item("page")->setVisible(true);
    test::settle(harness);
    // Showing the page must not move anything, so the hidden-state layout is the final one.
    EXPECT_EQ(at("b"), QPointF(114, 0)) << "shown, the same places";
    EXPECT_EQ(at("c"), QPointF(0, 44));
}
