// Entry point of the gui tests of programs without Qt: a private X display with a window
// manager, started here for the whole program. Listing the tests needs no display.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "Support/VirtualDisplay.hpp"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
    std::unique_ptr<vividra::test::VirtualDisplay> display;
    try {
        display = std::make_unique<vividra::test::VirtualDisplay>(640, 360);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "gui tests: %s\n", error.what());
        return 1;
    }
    return RUN_ALL_TESTS();
}
