// The audit's walk and derived lists on fake trees, the Qt role table, and the
// screen-reader checks' records and page loop on a manual clock.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Time/Scheduler.hpp"
#include "Skyloom/SelfCheck/AccessibilityAudit.hpp"
#include "Skyloom/SelfCheck/AccessibilityChecks.hpp"
#include "Skyloom/SelfCheck/QtAccessibleTree.hpp"
#include "Support/App/EventLoop.hpp"

namespace vividra {
namespace {

using AccessibilityAudit::AttributeValue;
using AccessibilityAudit::Element;
using AccessibilityAudit::OtherValue;
using namespace std::chrono_literals;

// A tree built in the test: attributes by name, children (or an unreadable child list).
struct Fake {
    // The transparent comparator std::less<> lets attribute() look names up by string_view without
    // building a std::string.
    std::map<std::string, AttributeValue, std::less<>> attributes;
    // A readable child list is an empty vector by default; std::nullopt stands for a child list
    // that could not be read, as the unreadable-children test sets with reset().
    std::optional<std::vector<std::shared_ptr<Fake>>> children = std::vector<std::shared_ptr<Fake>>{};
};
using FakePtr = std::shared_ptr<Fake>;

// Adapts a Fake to the audit's Node interface; each FakeNode shares its Fake through the
// shared_ptr, so nodes made by children() keep their subtree alive however long the audit holds
// them.
class FakeNode final : public AccessibilityAudit::Node {
public:
    explicit FakeNode(FakePtr fake) : fake_(std::move(fake)) {}
    AttributeValue attribute(std::string_view name) const override {
        const auto found = fake_->attributes.find(name);
        return found == fake_->attributes.end() ? AttributeValue{} : found->second;
    }
    std::optional<std::vector<std::unique_ptr<Node>>> children() const override {
        // std::nullopt is passed on as it is, so the audit can tell an unreadable list apart from
        // an empty one; both end the descent below this element.
        if (!fake_->children) return std::nullopt;
        std::vector<std::unique_ptr<Node>> nodes;
        // Every call builds fresh wrappers around the same shared Fakes, so repeated walks see the
        // same tree.
        for (const FakePtr& child : *fake_->children) nodes.push_back(std::make_unique<FakeNode>(child));
        return nodes;
    }

private:
    FakePtr fake_;
};

// Builds a readable node: labels become the attributes, then the role, if any, is written as
// AXRole over them; a std::nullopt role leaves AXRole unset, which models an element without a
// role.
FakePtr node(std::optional<std::string> role, std::vector<FakePtr> children = {},
             std::map<std::string, AttributeValue, std::less<>> labels = {}) {
    auto fake = std::make_shared<Fake>();
    fake->attributes = std::move(labels);
    if (role) fake->attributes["AXRole"] = *role;
    // The children are always set to a vector here, so a node can only become unreadable by
    // resetting them afterwards.
    fake->children = std::move(children);
    return fake;
}

std::vector<Element> audit(const FakePtr& application) {
    // The FakeNode is a temporary, but operableElements returns its Elements by value, so nothing
    // refers back to it.
    return AccessibilityAudit::operableElements(FakeNode(application));
}

// An application whose tree is a chain: the control lies at `depth`, a button below it.
FakePtr chainTo(int depth) {
    FakePtr below = node("AXButton", {}, {{"AXTitle", std::string("below")}});
    FakePtr current = node("AXButton", {below}, {{"AXTitle", std::string("control")}});
    // For depth 2 the loop runs for levels 1 and 0 and wraps two AXGroups around the control: the
    // root sits at depth 0, the control at 2 and the button below it at 3. For depth 0 the control
    // is the root itself.
    for (int level = depth - 1; level >= 0; --level) current = node("AXGroup", {current});
    return current;
}

// string() passes text through only when it is non-empty, with no trimming; a missing, empty or
// non-text value gives std::nullopt.
TEST(AccessibilityAuditString, GivesOnlyNonEmptyTextUntrimmed) {
    struct Case {
        const char* what;
        AttributeValue value;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases{
        {"a failed read or missing attribute", std::monostate{}, std::nullopt},
        {"an empty text", std::string(), std::nullopt},
        {"a number or a state", OtherValue{}, std::nullopt},
        {"a text with blanks", std::string("  Play \n"), std::string("  Play \n")},
        {"blanks only", std::string(" "), std::string(" ")},
    };
    for (const Case& each : cases) {
        const FakeNode element(node(std::nullopt, {}, {{"AXTitle", each.value}}));
        EXPECT_EQ(AccessibilityAudit::string(element, "AXTitle"), each.expected) << each.what;
    }
}

// The label is the first of AXDescription, AXTitle and AXValue whose text is non-empty, and only
// that choice is trimmed. So a description of blanks wins over a title and then trims to "", while
// an empty description falls through to the title.
TEST(AccessibilityAuditWalk, ChoosesAndTrimsTheLabel) {
    struct Case {
        const char* what;
        std::map<std::string, AttributeValue, std::less<>> labels;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"no label attribute", {}, ""},
        {"only a non-text value", {{"AXValue", OtherValue{}}}, ""},
        {"a description with blanks and line breaks around a word", {{"AXDescription", std::string(" \n Play\t\n")}},
         "Play"},
        {"inner white space stays", {{"AXDescription", std::string("  Save  wallpaper ")}}, "Save  wallpaper"},
        {"a description of blanks over a title",
         {{"AXDescription", std::string(" \n ")}, {"AXTitle", std::string("Title")}},
         ""},
        {"a description wins over a title and a value",
         {{"AXDescription", std::string("Description")}, {"AXTitle", std::string("Title")},
          {"AXValue", std::string("Value")}},
         "Description"},
        {"an empty description falls through to the title",
         {{"AXDescription", std::string()}, {"AXTitle", std::string("Title")}, {"AXValue", std::string("Value")}},
         "Title"},
        {"a title wins over a value", {{"AXTitle", std::string("Title")}, {"AXValue", std::string("Value")}}, "Title"},
        {"a text value is the last resort", {{"AXDescription", OtherValue{}}, {"AXValue", std::string("Sunset")}},
         "Sunset"},
    };
    for (const Case& each : cases) {
        const auto found = audit(node("AXApplication", {node("AXButton", {}, each.labels)}));
        EXPECT_EQ(found, (std::vector<Element>{{"AXButton", each.expected}})) << each.what;
    }
}

// Roles match exactly and by case: "AXbutton" and roles such as AXMenuItem or AXLink are not
// recorded, and all nine operable roles come out in the children's order.
TEST(AccessibilityAuditWalk, RecordsExactlyTheNineOperableRoles) {
    const std::vector<std::string> operable{"AXButton",    "AXCheckBox",   "AXPopUpButton", "AXSlider",     "AXTextField",
                                            "AXMenuButton", "AXRadioButton", "AXComboBox",   "AXIncrementor"};
    std::vector<FakePtr> controls;
    for (const std::string& role : operable) controls.push_back(node(role, {}, {{"AXTitle", role}}));
    for (const char* other : {"AXStaticText", "AXImage", "AXGroup", "AXWindow", "AXMenuItem", "AXLink", "AXbutton"})
        controls.push_back(node(std::string(other), {}, {{"AXTitle", std::string(other)}}));
    std::vector<Element> expected;
    for (const std::string& role : operable) expected.push_back({role, role});
    EXPECT_EQ(audit(node("AXApplication", controls)), expected);
    EXPECT_EQ(AccessibilityAudit::operableRoles().size(), 9u);
}

TEST(AccessibilityAuditWalk, DescendsThroughWhatIsNotRecorded) {
    // Parent before child, children in the tree's order, through elements without a role
    // and roles that are not operable.
    const FakePtr tree = node(
        "AXApplication",
        {node("AXWindow",
              {node(std::nullopt, {node("AXButton", {}, {{"AXTitle", std::string("inside no role")}})}),
               node("AXCheckBox", {node("AXButton", {}, {{"AXTitle", std::string("child of a control")}})},
                    {{"AXTitle", std::string("parent")}}),
               node("AXStaticText", {node("AXSlider")}), node("AXMenuItem", {node("AXTextField")})})});
    // The walk visits a parent before its children and still descends through elements with no
    // role or a non-operable role; a recorded control's own children are recorded after it.
    EXPECT_EQ(audit(tree), (std::vector<Element>{{"AXButton", "inside no role"},
                                                 {"AXCheckBox", "parent"},
                                                 {"AXButton", "child of a control"},
                                                 {"AXSlider", ""},
                                                 {"AXTextField", ""}}));
}

// An AXScrollBar is cut off whole: neither its title, nor its arrow button, nor the slider nested
// in a role-less child is recorded. An AXScrollArea is not cut off.
TEST(AccessibilityAuditWalk, SkipsScrollBarsWithEverythingInside) {
    const FakePtr tree = node(
        "AXApplication",
        {node("AXScrollBar", {node("AXButton", {}, {{"AXTitle", std::string("arrow")}}), node(std::nullopt, {node("AXSlider")})},
              {{"AXTitle", std::string("bar")}}),
         node("AXScrollArea", {node("AXButton", {}, {{"AXTitle", std::string("content")}})})});
    EXPECT_EQ(audit(tree), (std::vector<Element>{{"AXButton", "content"}}));
}

TEST(AccessibilityAuditWalk, StopsBelowDepthFiftyNine) {
    // Counting the root as depth 0, an element at depth 59 is still recorded but one at depth 60
    // is not: chainTo(58) puts the button below at 59, chainTo(59) puts it at 60, and chainTo(60)
    // puts the control itself at 60.
    EXPECT_EQ(audit(chainTo(58)), (std::vector<Element>{{"AXButton", "control"}, {"AXButton", "below"}}));
    EXPECT_EQ(audit(chainTo(59)), (std::vector<Element>{{"AXButton", "control"}}));
    EXPECT_TRUE(audit(chainTo(60)).empty());
}

TEST(AccessibilityAuditWalk, UnreadableOrEmptyChildrenEndTheDescent) {
    // An application without children gives no elements at all.
    EXPECT_TRUE(audit(node("AXApplication")).empty()) << "an application without children";
    FakePtr unreadable = node("AXGroup", {node("AXButton")});
    // Turns the already built child list into an unreadable one: the button inside the group is
    // never reached, while the sibling after the group still is.
    unreadable->children.reset();
    EXPECT_EQ(audit(node("AXApplication", {unreadable, node("AXButton", {}, {{"AXTitle", std::string("next")}})})),
              (std::vector<Element>{{"AXButton", "next"}}));
}

// unlabelled() and roles() keep order and duplicates; they filter and map without sorting or
// merging, and both give an empty list for empty input.
TEST(AccessibilityAuditLists, DeriveRolesAndUnlabelledInOrder) {
    const std::vector<Element> elements{{"AXButton", ""}, {"AXCheckBox", "Shuffle"}, {"AXButton", ""}};
    EXPECT_EQ(AccessibilityAudit::unlabelled(elements), (std::vector<Element>{{"AXButton", ""}, {"AXButton", ""}}));
    EXPECT_EQ(AccessibilityAudit::roles(AccessibilityAudit::unlabelled(elements)),
              (std::vector<std::string>{"AXButton", "AXButton"}));
    EXPECT_EQ(AccessibilityAudit::roles(elements), (std::vector<std::string>{"AXButton", "AXCheckBox", "AXButton"}));
    EXPECT_TRUE(AccessibilityAudit::unlabelled({}).empty());
    EXPECT_TRUE(AccessibilityAudit::roles({}).empty());
    // A label of blanks was trimmed by the walk: the control is unlabelled.
    const auto walked = audit(node("AXApplication", {node("AXSlider", {}, {{"AXDescription", std::string("  \n")}})}));
    EXPECT_EQ(AccessibilityAudit::unlabelled(walked), (std::vector<Element>{{"AXSlider", ""}}));
}

TEST(AccessibilityAuditQtRoles, MapsQtRolesThroughOneTable) {
    // A default-constructed QAccessible::State has every flag cleared, so `plain` is neither
    // editable nor anything else.
    QAccessible::State plain;
    QAccessible::State editable;
    editable.editable = true;
    struct Case {
        QAccessible::Role role;
        QAccessible::State state;
        std::optional<std::string> expected;
    };
    // PageTab maps to AXRadioButton, and a ComboBox maps by its state: AXPopUpButton when plain,
    // AXComboBox when editable. AXScrollBar is kept so that the walk can prune scroll bars, and
    // NoRole gives no role.
    const std::vector<Case> cases{
        {QAccessible::Button, plain, "AXButton"},          {QAccessible::CheckBox, plain, "AXCheckBox"},
        {QAccessible::RadioButton, plain, "AXRadioButton"}, {QAccessible::PageTab, plain, "AXRadioButton"},
        {QAccessible::ComboBox, plain, "AXPopUpButton"},    {QAccessible::ComboBox, editable, "AXComboBox"},
        {QAccessible::Slider, plain, "AXSlider"},           {QAccessible::EditableText, plain, "AXTextField"},
        {QAccessible::ButtonMenu, plain, "AXMenuButton"},   {QAccessible::ButtonDropDown, plain, "AXMenuButton"},
        {QAccessible::SpinBox, plain, "AXIncrementor"},     {QAccessible::ScrollBar, plain, "AXScrollBar"},
        {QAccessible::NoRole, plain, std::nullopt},
    };
    for (const Case& each : cases) EXPECT_EQ(qtAccessibleTree::role(each.role, each.state), each.expected) << each.role;
    // Every other role listed here still gets a name, but one the walk neither records nor prunes,
    // so the walk descends through it.
    for (const QAccessible::Role other : {QAccessible::StaticText, QAccessible::Heading, QAccessible::Graphic,
                                          QAccessible::MenuItem, QAccessible::Grouping, QAccessible::Window,
                                          QAccessible::Application, QAccessible::List, QAccessible::ProgressBar}) {
        const auto role = qtAccessibleTree::role(other, plain);
        ASSERT_TRUE(role.has_value()) << other;
        EXPECT_FALSE(AccessibilityAudit::operableRoles().contains(*role)) << other;
        EXPECT_NE(*role, "AXScrollBar") << other;
    }
}

// ---- The screen-reader checks ----

struct Recorded {
    // One call of recordChecks' callback, compared field by field with the defaulted operator==.
    std::string name;
    bool pass;
    std::string detail;
    bool operator==(const Recorded&) const = default;
};

// Collects the callback's calls in the order recordChecks makes them.
std::vector<Recorded> recordsOf(const std::vector<Element>& collected, bool clientWorks) {
    std::vector<Recorded> records;
    SelfCheck::accessibility::recordChecks(collected, clientWorks, [&](const std::string& name, bool pass, const std::string& detail) {
        records.push_back({name, pass, detail});
    });
    return records;
}

// Every element is a labelled button, so in these cases only the count and the client decide the
// outcome.
std::vector<Element> named(std::size_t count) {
    return std::vector<Element>(count, Element{"AXButton", "Home"});
}

TEST(SelfCheckAccessibilityRecords, ReadableNeedsTheClientAndTwentyElements) {
    struct Case {
        std::size_t count;
        bool clientWorks;
        bool pass;
    };
    // "Readable" passes only with a working client and at least 20 elements: 20 passes, 19 fails,
    // 50 without the client fails, and 0 fails. The detail gives the count either way.
    for (const Case& each : std::vector<Case>{{20, true, true}, {19, true, false}, {50, false, false}, {0, true, false}}) {
        const auto records = recordsOf(named(each.count), each.clientWorks);
        ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(records[0], (Recorded{"voiceover-can-read-this-app", each.pass,
                                        std::to_string(each.count) + " operable element(s) across Home, Explore and Library"}))
            << each.count << " " << each.clientWorks;
        // With no unlabelled element the naming check passes, even for zero elements.
        EXPECT_EQ(records[1], (Recorded{"voiceover-every-control-is-named", true, "every operable element has a label"}));
    }
}

TEST(SelfCheckAccessibilityRecords, NamesTheDistinctRolesOfUnnamedControlsSorted) {
    struct Case {
        std::vector<Element> collected;
        std::string detail;
    };
    // The detail names each role of an unlabelled control once, sorted by text: AXButton comes
    // before AXPopUpButton although the collected order is the reverse. The labelled AXCheckBox is
    // left out.
    const std::vector<Case> cases{
        {{{"AXButton", ""}, {"AXSlider", ""}, {"AXButton", ""}, {"AXCheckBox", "Shuffle"}}, "unnamed: AXButton, AXSlider"},
        {{{"AXPopUpButton", ""}, {"AXButton", ""}, {"AXButton", ""}}, "unnamed: AXButton, AXPopUpButton"},
        {{{"AXTextField", ""}}, "unnamed: AXTextField"},
    };
    for (const Case& each : cases) {
        const auto records = recordsOf(each.collected, true);
        ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(records[1], (Recorded{"voiceover-every-control-is-named", false, each.detail}));
    }
}

// Runs the page loop on a manual clock, moving it on 100 ms at a time while the loop waits.
struct PageLoop {
    platform::ManualScheduler scheduler;
    // Each page the loop showed, with the manual clock's time at that moment.
    std::vector<std::pair<Page, std::chrono::nanoseconds>> shown;
    // The clock's time at each audit; its size also gives the index into results.
    std::vector<std::chrono::nanoseconds> audits;
    // The result of each audit in turn; an audit past the list finds nothing.
    std::vector<std::vector<Element>> results;

    std::vector<Element> run(std::stop_token token = {}) {
        bool done = false;
        std::vector<Element> collected;
        // The closure outlives the task, which reads its captures.
        auto body = [&]() -> QCoro::Task<void> {
            collected = co_await SelfCheck::accessibility::auditPages(
                scheduler, token,
                SelfCheck::accessibility::PageAudit{
                    .show = [this](Page page) { shown.emplace_back(page, scheduler.now()); },
                    .audit =
                        [this] {
                            audits.push_back(scheduler.now());
                            const std::size_t index = audits.size() - 1;
                            // An audit beyond the list returns an empty vector, which the loop
                            // treats as an empty page to retry.
                            return index < results.size() ? results[index] : std::vector<Element>{};
                        }});
            done = true;
        };
        // driver holds the task object until run returns; it is never awaited, and completion is
        // seen only through `done`.
        auto driver = body();
        while (!done) {
            // Waits up to 10 s of real time for the task to finish or to set a timer; if neither
            // happens, the loop stops and EXPECT_TRUE(done) below fails instead of hanging.
            if (!test::runUntil([&] { return done || scheduler.pending() > 0; }, 10s)) break;
            // Time moves only when the task is waiting on a timer, 100 ms a step, so each wait
            // ends at a multiple of 0.1 s.
            if (!done) scheduler.advance(100ms);
        }
        EXPECT_TRUE(done);
        return collected;
    }
};

TEST(SelfCheckAccessibilityPages, AuditsEachPageAfterItsWait) {
    PageLoop loop;
    loop.results = {{{"AXButton", "Home"}}, {{"AXButton", "Home"}, {"AXSlider", ""}}, {{"AXButton", "Home"}}};
    const auto collected = loop.run();
    // Each page is audited 1.5 s after it is shown, and the next page is shown at once at that
    // same time: 0, 1500 and 3000 ms.
    EXPECT_EQ(loop.shown, (std::vector<std::pair<Page, std::chrono::nanoseconds>>{
                              {Page::home, 0ms}, {Page::explore, 1500ms}, {Page::library, 3000ms}}));
    EXPECT_EQ(loop.audits, (std::vector<std::chrono::nanoseconds>{1500ms, 3000ms, 4500ms}));
    // The collected list joins each page's result in page order without merging duplicates.
    EXPECT_EQ(collected, (std::vector<Element>{{"AXButton", "Home"}, {"AXButton", "Home"}, {"AXSlider", ""},
                                               {"AXButton", "Home"}}))
        << "a control on every page counts once per page";
}

TEST(SelfCheckAccessibilityPages, RetriesAnEmptyPageAndGivesUpAfterTwelve) {
    PageLoop loop;
    // Home: the first audit and two retries find nothing, the third retry finds two.
    loop.results = {{}, {}, {}, {{"AXButton", "Found"}, {"AXCheckBox", ""}}};
    const auto collected = loop.run();
    ASSERT_GE(loop.audits.size(), 4u);
    EXPECT_EQ(std::vector(loop.audits.begin(), loop.audits.begin() + 4),
              (std::vector<std::chrono::nanoseconds>{1500ms, 1800ms, 2100ms, 2400ms}))
        << "after 1.5 s and three retries 0.3 s apart";
    EXPECT_EQ(loop.shown.at(1), (std::pair<Page, std::chrono::nanoseconds>{Page::explore, 2400ms}));
    // Explore and Library stay empty: 13 audits each, the last 1.5 s + 12 × 0.3 s after the page.
    EXPECT_EQ(loop.audits.size(), 4u + 13u + 13u);
    EXPECT_EQ(loop.shown.at(2).second, 2400ms + 5100ms);
    EXPECT_EQ(loop.audits.back(), 2400ms + 5100ms + 5100ms);
    // Only Home's result is collected, since the other pages found nothing.
    EXPECT_EQ(collected, (std::vector<Element>{{"AXButton", "Found"}, {"AXCheckBox", ""}}));
}

TEST(SelfCheckAccessibilityPages, AStopEndsTheWaitsButEveryPageIsAudited) {
    PageLoop loop;
    std::stop_source stop;
    // The stop is requested before the loop starts, so every wait ends at once and the clock never
    // moves.
    stop.request_stop();
    loop.results = {{{"AXButton", "Home"}}};
    const auto collected = loop.run(stop.get_token());
    EXPECT_EQ(loop.shown.size(), 3u);
    // The stop shortens only the waits, not the retries: Home stops after its one non-empty audit,
    // and each empty page still gets its 13 audits, all at 0 ms.
    EXPECT_EQ(loop.audits.size(), 1u + 13u + 13u);
    EXPECT_EQ(loop.audits.back(), 0ms) << "no time passed";
    EXPECT_EQ(collected, (std::vector<Element>{{"AXButton", "Home"}}));
}

}  // namespace
}  // namespace vividra
