// The audit on Qt's real accessibility tree: a small QML page read element by element;
// the off-screen audit window over the application's own views, whose every control must
// be named; and the AT-SPI client, run in a child process of this program with a private
// session bus and at-spi2-core's accessibility bus.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPointer>
#include <QProcessEnvironment>
#include <QQuickItem>
#include <QQuickView>
#include <QtQuickTest/quicktest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Skyloom/Concurrency/MainThreadScheduler.hpp"
#include "Skyloom/Model/ModelFixture.hpp"
#include "Skyloom/SelfCheck/AccessibilityAudit.hpp"
#include "Skyloom/SelfCheck/AccessibilityChecks.hpp"
#include "Skyloom/SelfCheck/AuditWindow.hpp"
#include "Support/App/ChildTest.hpp"
#include "Support/App/EventLoop.hpp"
#include "Support/App/ViewHarness.hpp"
#include "Support/PrivateBus.hpp"
#include "Support/TempDir.hpp"
#include "Support/TestMedia.hpp"

namespace fs = std::filesystem;
using namespace vividra;
using AccessibilityAudit::Element;
using namespace std::chrono_literals;

namespace vividra::AccessibilityAudit {
// Lets gtest print an Element as {role, "label"} in failure messages. It lives in the element's
// own namespace so that argument-dependent lookup finds it.
void PrintTo(const Element& element, std::ostream* out) {
    *out << "{" << element.role << ", \"" << element.label << "\"}";
}
}  // namespace vividra::AccessibilityAudit

namespace {

TEST(AccessibilityAuditQtTree, ListsTheOperableControlsOfASmallPage) {
    test::ViewHarness harness;
    harness.loadText(R"(
import QtQuick
import QtQuick.Controls
Item {
    Column {
        Button { objectName: "unnamed" }
        Button { text: "Apply"; Accessible.name: "  Apply\n" }
        TextField { placeholderText: "Search Wallpapers" }
        Slider { from: 0; to: 10; value: 4 }
        CheckBox { text: "Shuffle"; checked: true; Accessible.name: text }
        Text { text: "A caption" }
    }
    ScrollBar {
        orientation: Qt.Vertical
        size: 0.5
        height: 200
        Button { text: "Inside the bar"; Accessible.name: text }
    }
}
)");
    // Only operable elements are listed. The caption, the scroll bar and the button inside the bar
    // are all absent.
    const std::vector<Element> elements = AccessibilityAudit::operableElements();
    // Labels come out trimmed: the accessible name "  Apply\n" is listed as "Apply".
    EXPECT_EQ(elements, (std::vector<Element>{{"AXButton", ""},
                                              {"AXButton", "Apply"},
                                              {"AXTextField", ""},
                                              {"AXSlider", ""},
                                              {"AXCheckBox", "Shuffle"}}))
        << "the placeholder is help text, a slider's number and a check box's state are no labels";
    std::vector<std::string> recorded;
    // recordChecks reports its checks through the callback. Only the detail of the naming check is
    // kept here.
    SelfCheck::accessibility::recordChecks(elements, true, [&](const std::string& name, bool, const std::string& detail) {
        if (name == "voiceover-every-control-is-named") recorded.push_back(detail);
    });
    // The unnamed roles appear once each, in this order. The page order of button, field, slider
    // is not kept.
    EXPECT_EQ(recorded, (std::vector<std::string>{"unnamed: AXButton, AXSlider, AXTextField"}));
}

// The catalogue of the main view's tests: three videos, the first featured, one category.
class AuditFixture {
public:
    AuditFixture() {
        std::vector<Json> records;
        // Keys run from 1 to 6. Each record's title, text argument and trailing number come from
        // its key, and each gets a one-second duration.
        for (std::int64_t key = 1; key <= 6; ++key) {
            Json record = test::wallpaperRecord(key, "Wallpaper " + std::to_string(key), 1,
                                                "2024-01-1" + std::to_string(key), 10 * key);
            record["duration_seconds"] = 1.0;
            records.push_back(record);
        }
        fixture.setCatalog(records);
        // The single category points its wallpaper_key at record 1.
        fixture.resources.write("categories.json",
                                R"({"categories":[{"id":1,"category_name":"Nature","wallpaper_key":1}]})");
        model = fixture.makeModel();
    }

    test::ModelFixture fixture;
    std::unique_ptr<AppModel> model;
};

// The audit window among the application's windows, if it is there.
QQuickView* auditWindow() {
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        // The audit window is recognised only by its position of (-5000, -5000), off every screen.
        // The first view found there is returned.
        if (auto* view = qobject_cast<QQuickView*>(window); view && view->position() == QPoint(-5000, -5000))
            return view;
    }
    return nullptr;
}

TEST(AccessibilityAuditWindow, ShowsAFreshMainViewOffEveryScreen) {
    AuditFixture fixture;
    AppModel& model = *fixture.model;
    // Search and selection are set beforehand, so that the test can see show reset them.
    model.setSearchVisible(true);
    model.setSelection(model.wallpaper("2"));
    ASSERT_TRUE(model.selection().has_value());

    AuditWindow window(model);
    window.show(Page::explore);
    EXPECT_EQ(model.page(), Page::explore);
    EXPECT_FALSE(model.selection().has_value());
    EXPECT_FALSE(model.searchVisible());
    QQuickView& view = window.view();
    // The view sits at (-5000, -5000) with a size of 1594 × 1044, and its root item takes the same
    // size.
    EXPECT_EQ(view.geometry(), QRect(-5000, -5000, 1594, 1044));
    // These flags keep the window manager from placing or framing the window, and keep the window
    // from taking focus. The checks below confirm both.
    EXPECT_TRUE(view.flags().testFlag(Qt::X11BypassWindowManagerHint));
    EXPECT_TRUE(view.flags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(view.flags().testFlag(Qt::WindowDoesNotAcceptFocus));
    // Layout happens only once the view is exposed. qWaitForPolish then waits for the pending
    // polish of its items.
    ASSERT_TRUE(test::runUntil([&] { return view.isExposed(); })) << "exposed, so that its views lay out";
    EXPECT_TRUE(QQuickTest::qWaitForPolish(&view));
    EXPECT_EQ(view.position(), QPoint(-5000, -5000)) << "not moved onto a screen";
    EXPECT_NE(QGuiApplication::focusWindow(), &view);
    ASSERT_NE(view.rootObject(), nullptr);
    EXPECT_EQ(view.rootObject()->objectName(), "mainView");
    EXPECT_EQ(view.rootObject()->size(), QSizeF(1594, 1044));

    // A QPointer turns null once its item is deleted, so it shows whether the first root outlives
    // the next page.
    const QPointer<QQuickItem> first = view.rootObject();
    window.show(Page::library);
    // Runs the old root's pending deleteLater, so that the check below can see it gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull()) << "each page gets a new root";
    EXPECT_EQ(model.page(), Page::library);

    window.close();
    EXPECT_FALSE(view.isVisible());
    // Accessibility is switched on so that the application's interface can be queried. The loop
    // looks for the closed view among its direct children.
    QAccessible::setActive(true);
    bool listed = false;
    QAccessibleInterface* application = QAccessible::queryAccessibleInterface(QCoreApplication::instance());
    for (int index = 0; index < application->childCount(); ++index)
        listed = listed || application->child(index)->object() == static_cast<QObject*>(&view);
    EXPECT_TRUE(listed) << "the closed window stays in the application's tree";
}

TEST(AccessibilityAuditWindow, EveryControlOfHomeExploreAndLibraryIsNamed) {
    AuditFixture fixture;
    AppModel& model = *fixture.model;
    std::vector<std::tuple<std::string, bool, std::string>> records;
    bool done = false;
    // The closure outlives the task, which reads its captures.
    auto body = [&]() -> QCoro::Task<void> {
        // Each check is recorded as a (name, pass, detail) tuple. done flips only after run has
        // finished.
        co_await SelfCheck::accessibility::run(model, [&](const std::string& name, bool pass, const std::string& detail) {
            records.emplace_back(name, pass, detail);
        });
        done = true;
    };
    auto run = body();
    // The fixture's model runs on a ManualScheduler. Otherwise the dynamic_cast throws bad_cast
    // and the test errors.
    auto& scheduler = dynamic_cast<platform::ManualScheduler&>(model.scheduler());
    while (!done) {
        // Waits until the audit has either finished or is held on a scheduled wait. A false result
        // means neither happened in time.
        ASSERT_TRUE(test::runUntil([&] { return done || scheduler.pending() > 0; }));
        if (done) break;
        // Time moves on only once the page is shown and laid out.
        if (QQuickView* view = auditWindow(); view && view->isVisible()) {
            ASSERT_TRUE(test::runUntil([&] { return view->isExposed(); }));
            QQuickTest::qWaitForPolish(view);
        }
        // Each turn moves the manual time on by 100 ms, releasing whatever wait the audit
        // scheduled.
        scheduler.advance(100ms);
    }
    // Two records are expected: the element count first, then the naming result.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(std::get<0>(records[0]), "voiceover-can-read-this-app");
    const std::string& count = std::get<2>(records[0]);
    ASSERT_TRUE(count.ends_with(" operable element(s) across Home, Explore and Library")) << count;
    // stoi reads the leading number of the count text, so "27 operable element(s) ..." gives 27.
    EXPECT_GE(std::stoi(count), 20) << count;
    EXPECT_EQ(records[1], std::make_tuple(std::string("voiceover-every-control-is-named"), true,
                                          std::string("every operable element has a label")));
    EXPECT_EQ(model.page(), Page::library) << "the step leaves the model on the last page";
    // Flushes the window's deferred deletion. After that, no view at (-5000, -5000) may remain.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(auditWindow(), nullptr) << "the window goes after the records";
}

// ---- The AT-SPI client, in a child process that joins a private accessibility bus ----

constexpr const char* childVariable = "VIVIDRA_ACCESSIBILITY_CLIENT_CHILD";

TEST(AccessibilityAuditClient, ReadsThisApplicationOverTheAccessibilityBus) {
    // This test runs twice. In the parent it prepares the buses and reruns itself in a child with
    // the variable set to "reads". In the child it does the real check and returns.
    if (qEnvironmentVariable(childVariable) == QLatin1String("reads")) {
        test::ViewHarness harness;
        harness.loadText("import QtQuick\nimport QtQuick.Controls\nButton { text: \"Home\" }");
        // The application registers with the registry once it has joined the bus: the client
        // waits for it.
        EXPECT_TRUE(test::await(AccessibilityAudit::clientWorks(tasks::MainThreadScheduler::shared())));
        return;
    }
    test::PrivateBus session;
    // Gives an environment joined to the private session's running accessibility bus, or nothing
    // when that bus could not be set up.
    std::optional<QProcessEnvironment> found = test::accessibilityBusEnvironment(session);
    ASSERT_TRUE(found);
    QProcessEnvironment environment = *found;
    environment.insert(QString::fromLatin1(childVariable), QStringLiteral("reads"));
    // Runs only this named test in the child, with the prepared environment. The parent passes
    // when the child's test passes.
    EXPECT_TRUE(test::runTestInChild(QStringLiteral("AccessibilityAuditClient.ReadsThisApplicationOverTheAccessibilityBus"),
                                     environment));
}

// A session where nothing has started the accessibility bus yet: at-spi2-core is only
// activatable, so the application joins it once the client's own question started it.
TEST(AccessibilityAuditClientOnDemand, FindsThisApplicationOnABusItsQuestionStarted) {
    // Same parent and child split, keyed by the value "on demand".
    if (qEnvironmentVariable(childVariable) == QLatin1String("on demand")) {
        test::ViewHarness harness;
        harness.loadText("import QtQuick\nimport QtQuick.Controls\nButton { text: \"Home\" }");
        EXPECT_TRUE(test::await(AccessibilityAudit::clientWorks(tasks::MainThreadScheduler::shared())));
        return;
    }
    test::PrivateBus session;
    // Only the private session is set up here. The accessibility bus is left for the client's own
    // question to start.
    QProcessEnvironment environment = test::accessibilitySessionEnvironment(session);
    environment.insert(QString::fromLatin1(childVariable), QStringLiteral("on demand"));
    EXPECT_TRUE(test::runTestInChild(
        QStringLiteral("AccessibilityAuditClientOnDemand.FindsThisApplicationOnABusItsQuestionStarted"), environment));
}

TEST(AccessibilityAuditClient, FailsWithoutASessionBus) {
    if (qEnvironmentVariable(childVariable) == QLatin1String("no bus")) {
        test::ViewHarness harness;
        harness.loadText("import QtQuick\nimport QtQuick.Controls\nButton { text: \"Home\" }");
        // At once: a scheduler whose time never moves would hold any wait.
        platform::ManualScheduler still;
        // clientWorks must answer false even though its scheduler never advances, so it cannot be
        // waiting on a timer.
        EXPECT_FALSE(test::await(AccessibilityAudit::clientWorks(still)));
        EXPECT_FALSE(AccessibilityAudit::operableElements().empty()) << "the tree is still read in process";
        return;
    }
    const test::TempDir folder;
    // The session bus address names a socket in an empty temporary folder, so no bus answers
    // there. QT_LINUX_ACCESSIBILITY_ALWAYS_ON keeps Qt's accessibility on regardless.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QString::fromStdString("unix:path=" + (folder.path() / "no-bus").string()));
    environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    environment.insert(QString::fromLatin1(childVariable), QStringLiteral("no bus"));
    EXPECT_TRUE(test::runTestInChild(QStringLiteral("AccessibilityAuditClient.FailsWithoutASessionBus"), environment));
}

}  // namespace
