// The diagnostics report's preview over a real model: "Show…" opens it in a sheet window
// over the settings window; its text parses to the model's report with the keys sorted at
// every level; "Copy" leaves exactly that text on the clipboard, however often; consent
// withdrawn meanwhile shows the sentence instead; "Done", Return and Escape close it.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTest>

#include "Skyloom/Settings/SettingsFixture.hpp"
#include "Skyloom/Settings/SortedKeys.hpp"
#include "Support/Environment.hpp"
#include "Support/TempDir.hpp"

namespace {

namespace test = vividra::test;
using namespace vividra;

// A home of its own, so that the report holds no crash of the user's.
class TelemetryPreviewTest : public ::testing::Test {
protected:
    TelemetryPreviewTest() {
        home_.set(homeFolder_.path());
        PersistentState granted;
        granted.settings.telemetryConsent = TelemetryConsent::granted;
        granted.settings.telemetryInstallID = "0F3C2D1E-0000-4000-8000-000000000001";
        granted.telemetryCounters = {{"wallpaper.apply", 3}};
        StateRepository(harness.fixture.data.path()).save(granted);
    }

    // The sheet's window while it is shown, else null.
    static QQuickWindow* sheet() {
        for (QWindow* window : QGuiApplication::topLevelWindows()) {
            if (window->objectName() == "telemetrySheet" && window->isVisible()) return qobject_cast<QQuickWindow*>(window);
        }
        return nullptr;
    }
    // Opens the sheet with "Show…" and waits until it has the focus.
    QQuickWindow* open(test::SettingsContent& content) {
        content.click("showReport");
        EXPECT_TRUE(test::runUntil([] { return sheet() != nullptr; }));
        QQuickWindow* window = sheet();
        // Not `qWaitForWindowActive`: a transient window counts as active while its parent is.
        if (window != nullptr) EXPECT_TRUE(test::runUntil([&] { return QGuiApplication::focusWindow() == window; }));
        return window;
    }
    static QString text(QQuickWindow* window) {
        QQuickItem* report = test::findNamed(window->contentItem(), "reportText");
        return report ? report->property("text").toString() : QString();
    }
    static bool shown(test::SettingsContent& content) { return content.root()->property("showingTelemetry").toBool(); }
    // Waits until the sheet is gone (its window deleted, as the application's loop does).
    static bool closed(test::SettingsContent& content) {
        return test::runUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return sheet() == nullptr && !shown(content);
        });
    }

    test::TempDir homeFolder_;
    test::ScopedEnvironment home_{"HOME"};
    test::ViewHarness harness{{440, 620}};
};

TEST_F(TelemetryPreviewTest, TheSheetShowsTheModelsReportSortedAndCopyLeavesJustThatText) {
    test::SettingsContent content(harness);
    AppModel& model = harness.model();
    QQuickWindow* window = open(content);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(shown(content));
    EXPECT_GE(window->width(), 560);
    EXPECT_GE(window->height(), 480);
    EXPECT_EQ(window->transientParent(), &harness.window());

    const QString shownText = text(window);
    const auto envelope = model.telemetryEnvelope();
    ASSERT_TRUE(envelope);
    EXPECT_EQ(Json::parse(shownText.toStdString()), envelope->toJson());
    EXPECT_TRUE(test::keysSorted(shownText.toStdString())) << shownText.toStdString();
    EXPECT_GT(shownText.count('\n'), 10) << "a member per line";

    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText("something else");
    for (int press = 0; press < 2; ++press) {
        QQuickItem* copy = test::findNamed(window->contentItem(), "copyReport");
        ASSERT_NE(copy, nullptr);
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, copy->mapToScene(QPointF(5, 5)).toPoint());
        test::runOneTurn();
    }
    EXPECT_EQ(clipboard->text(), shownText);
    EXPECT_EQ(clipboard->mimeData()->formats(), QStringList{"text/plain"});
    EXPECT_NE(sheet(), nullptr) << "Copy leaves the sheet open";

    // Consent withdrawn while the sheet is open.
    model.setTelemetryConsent(TelemetryConsent::declined);
    EXPECT_TRUE(test::runUntil([&] { return text(window) == "Diagnostics are off, so there is nothing."; }));
    QQuickItem* copy = test::findNamed(window->contentItem(), "copyReport");
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, copy->mapToScene(QPointF(5, 5)).toPoint());
    test::runOneTurn();
    EXPECT_EQ(clipboard->text(), "Diagnostics are off, so there is nothing.");
}

TEST_F(TelemetryPreviewTest, DoneReturnAndEscapeCloseTheSheet) {
    test::SettingsContent content(harness);
    for (const auto close : {0, 1, 2}) {
        QQuickWindow* window = open(content);
        ASSERT_NE(window, nullptr) << close;
        if (close == 0) {
            QQuickItem* done = test::findNamed(window->contentItem(), "doneReport");
            ASSERT_NE(done, nullptr);
            QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, done->mapToScene(QPointF(5, 5)).toPoint());
        } else {
            QTest::keyClick(window, close == 1 ? Qt::Key_Return : Qt::Key_Escape);
        }
        EXPECT_TRUE(closed(content)) << close;
    }
    // Hiding the settings window takes the sheet with it.
    ASSERT_NE(open(content), nullptr);
    harness.window().hide();
    EXPECT_TRUE(closed(content));
}

}  // namespace
