// The gui harness: a real window on the private X display, managed by the window
// manager that the harness started, with an X property read back.
#include <gtest/gtest.h>

#include <QWidget>
#include <QWindow>

#include <cstdlib>
#include <string>

#include "Support/App/EventLoop.hpp"
#include "Support/VirtualDisplay.hpp"

namespace test = vividra::test;

TEST(VirtualDisplayTest, AWindowOnTheDisplayCarriesThePropertiesItSet) {
    const char* display = std::getenv("DISPLAY");
    ASSERT_NE(display, nullptr);
    EXPECT_EQ(test::windowManagerName(display), "Openbox");

    QWidget window;
    window.setWindowTitle(QStringLiteral("Vividra harness"));
    window.resize(320, 200);
    window.show();
    ASSERT_TRUE(test::runUntil([&] { return window.isVisible() && window.windowHandle()->isExposed(); }));

    const auto title = test::windowProperty(window.winId(), "_NET_WM_NAME");
    ASSERT_TRUE(title.has_value());
    EXPECT_EQ(*title, "Vividra harness");
    // The window manager answers with the frame it drew around the window.
    EXPECT_TRUE(test::runUntil([&] { return test::windowProperty(window.winId(), "_NET_FRAME_EXTENTS").has_value(); }));
}
