// Entry point of the gui tests: a private X display with a window manager (started
// here, not by hand), then a Qt application on the xcb platform. Listing the tests
// needs no display.
#include <QApplication>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "Skyloom/Shell/ProcessSetup.hpp"
#include "Support/VirtualDisplay.hpp"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();

    std::unique_ptr<vividra::test::VirtualDisplay> display;
    try {
        display = std::make_unique<vividra::test::VirtualDisplay>();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "gui tests: %s\n", error.what());
        return 1;
    }
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    vividra::shell::prepareProcess();
    int result = 0;
    {
        QApplication application(argc, argv);
        std::setlocale(LC_NUMERIC, "C");
        result = RUN_ALL_TESTS();
    }
    return result;
}
