// Whether an X display answers, asked of the program's own virtual display (DISPLAY).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "Platform/X11/DisplayProbe.hpp"

namespace {

using namespace std::chrono_literals;
using vividra::x11::displayAnswers;

TEST(DisplayProbeOnARealDisplay, TheRunningDisplayAnswersByEachOfItsNames) {
    const std::string display = std::getenv("DISPLAY");
    ASSERT_TRUE(display.starts_with(":")) << display;
    for (const std::string& name : {display, display + ".0", "unix" + display})
        EXPECT_TRUE(displayAnswers(name, 30s)) << name;
}

}  // namespace
