// URLs and files given to the running application: its schemes bring the main window
// back on the Library page or the import panel, files are imported in their order,
// other URLs change nothing, and what arrives before the model exists waits for it.
#include <gtest/gtest.h>

#include <QQuickView>
#include <QUrl>

#include "Skyloom/Shell/ShellFixture.hpp"

namespace {

namespace fs = std::filesystem;
namespace test = vividra::test;
using vividra::AppModel;
using vividra::Page;

std::string fileUrl(const fs::path& file) {
    return QUrl::fromLocalFile(QString::fromStdString(file.string())).toString(QUrl::FullyEncoded).toStdString();
}

class OpenedUrls : public testing::Test, public test::ShellFixture {
protected:
    AppModel& launchedAndClosed() {
        launch();
        EXPECT_TRUE(test::runUntil([&] { return delegate->mainWindow()->isExposed(); }));
        delegate->mainWindow()->close();
        return *delegate->model();
    }

    std::vector<std::string> importTitles() const {
        std::vector<std::string> titles;
        for (const auto& wallpaper : delegate->model()->state().imports) titles.push_back(wallpaper.title);
        return titles;
    }
};

TEST_F(OpenedUrls, TheirSchemesBringTheMainWindowBackOnTheLibraryPage) {
    AppModel& model = launchedAndClosed();
    ASSERT_EQ(model.page(), Page::home);
    delegate->open({"skyloom://collections"});
    EXPECT_TRUE(delegate->mainWindow()->isVisible());
    EXPECT_TRUE(model.browserVisible());
    EXPECT_EQ(model.page(), Page::library);
    EXPECT_TRUE(dialogs.openPanels.empty());
}

TEST_F(OpenedUrls, AddVideoOpensTheImportPanelOverTheMainWindow) {
    AppModel& model = launchedAndClosed();
    delegate->open({"vividra://add-video"});
    EXPECT_TRUE(delegate->mainWindow()->isVisible());
    ASSERT_EQ(dialogs.openPanels.size(), 1u);
    EXPECT_TRUE(dialogs.openPanels[0].panel.multiple);
    EXPECT_EQ(model.page(), Page::home);
}

TEST_F(OpenedUrls, OtherURLsChangeNothing) {
    AppModel& model = launchedAndClosed();
    delegate->open({"https://example.com/vividra://library"});
    EXPECT_FALSE(delegate->mainWindow()->isVisible());
    EXPECT_EQ(model.page(), Page::home);
    EXPECT_FALSE(model.operation().has_value());
}

TEST_F(OpenedUrls, FilesAreImportedInTheirOrderInOneCall) {
    AppModel& model = launchedAndClosed();
    const fs::path first = test::makeImage(working / "First.png", 64, 36, "red");
    const fs::path second = test::makeImage(working / "Second.jpg", 64, 36, "blue");
    delegate->open({"vividra://library", fileUrl(first), fileUrl(second)});
    EXPECT_EQ(model.page(), Page::library);
    // One import of two files.
    EXPECT_EQ(model.operation(), "Importing 2 wallpapers…");
    ASSERT_TRUE(test::runUntil([&] { return model.state().imports.size() == 2 && !model.operation(); }));
    // Each new import goes first: the last one given stands first.
    EXPECT_EQ(importTitles(), (std::vector<std::string>{"Second", "First"}));
}

TEST_F(OpenedUrls, WhatArrivesBeforeTheLaunchWaitsForTheModel) {
    const fs::path image = test::makeImage(working / "Early.png", 64, 36);
    commandLine = {"Vividra", "skyloom://collections"};
    delegate = std::make_unique<vividra::AppDelegate>(vividra::Diagnostics::begin(vividra::PerformanceSpan::appLaunch, ""),
                                                      delegateEnvironment());
    delegate->receive({fileUrl(image)});
    delegate->receive({});
    EXPECT_EQ(delegate->model(), nullptr);

    delegate->applicationDidFinishLaunching();
    AppModel& model = *delegate->model();
    // The launch's own URL, then the hand-overs in their order.
    EXPECT_EQ(model.page(), Page::library);
    ASSERT_TRUE(test::runUntil([&] { return model.state().imports.size() == 1 && !model.operation(); }));
    EXPECT_EQ(importTitles(), std::vector<std::string>{"Early"});
    EXPECT_TRUE(delegate->mainWindow()->isVisible());
}

}  // namespace
