// The automation cards' times: a minute of the day on the 12-hour clock across the hour,
// noon and midnight, stored minutes outside the day brought into it as the schedule takes
// them, typed times read back, and the steps of a time field's hour, minutes and AM/PM.
#include <gtest/gtest.h>

#include <limits>
#include <optional>

#include "Skyloom/Views/Library/ScheduleRules.hpp"

using namespace vividra;
using scheduleCard::Segment;

TEST(ScheduleTextTest, MinutesOfTheDayReadOnTheTwelveHourClock) {
    const struct {
        std::int64_t minute;
        const char* text;
    } cases[] = {
        {0, "12:00 AM"}, {1, "12:01 AM"}, {59, "12:59 AM"}, {60, "1:00 AM"}, {360, "6:00 AM"},
        {719, "11:59 AM"}, {720, "12:00 PM"}, {779, "12:59 PM"}, {780, "1:00 PM"}, {1080, "6:00 PM"},
        {1290, "9:30 PM"}, {1439, "11:59 PM"},
        // Stored minutes outside the day read as the schedule uses them.
        {1440, "12:00 AM"}, {1530, "1:30 AM"}, {-1, "11:59 PM"}, {-1440, "12:00 AM"},
        {std::numeric_limits<std::int64_t>::min(), "5:52 AM"},
    };
    for (const auto& test : cases) EXPECT_EQ(scheduleCard::timeText(test.minute), test.text) << test.minute;
    EXPECT_EQ(scheduleCard::slotDetail("Day", 1530, 1080), "From 1:30 AM");
    EXPECT_EQ(scheduleCard::slotDetail("Night", 360, 1080), "From 6:00 PM");
    EXPECT_EQ(scheduleCard::slotDetail("Light", 360, 1080), "Light mode");
    EXPECT_EQ(scheduleCard::slotDetail("day", 360, 1080), "day mode") << "only the exact label";
    EXPECT_EQ(scheduleCard::slotName("Night"), "Choose night wallpaper");
}

TEST(ScheduleTextTest, TypedTimesAreReadOnBothClocks) {
    const struct {
        const char* text;
        std::optional<int> minute;
    } cases[] = {
        {"12:00 AM", 0}, {"11:59 PM", 1439}, {"12:00 PM", 720}, {"9:30 PM", 1290}, {"9:30pm", 1290},
        {" 6:05 am ", 365}, {"21:30", 1290}, {"0:00", 0}, {"13:00 PM", std::nullopt}, {"0:30 AM", std::nullopt},
        {"9:60 AM", std::nullopt}, {"24:00", std::nullopt}, {"9:3 PM", std::nullopt}, {"", std::nullopt},
        {"nine", std::nullopt},
    };
    for (const auto& test : cases) EXPECT_EQ(scheduleCard::parseTime(test.text), test.minute) << test.text;
}

TEST(ScheduleTextTest, StepsChangeThePartUnderTheCursorWithinTheDay) {
    EXPECT_EQ(scheduleCard::segmentAt("9:30 PM", 0), Segment::hour);
    EXPECT_EQ(scheduleCard::segmentAt("9:30 PM", 1), Segment::hour);
    EXPECT_EQ(scheduleCard::segmentAt("9:30 PM", 3), Segment::minute);
    EXPECT_EQ(scheduleCard::segmentAt("9:30 PM", 6), Segment::period);
    const struct {
        int minute;
        Segment segment;
        int direction;
        int expected;
    } cases[] = {
        {1290, Segment::hour, 1, 1350},   {1380, Segment::hour, 1, 720},   {720, Segment::hour, -1, 1380},
        {0, Segment::hour, -1, 660},      {1290, Segment::minute, 1, 1291}, {1319, Segment::minute, 1, 1260},
        {0, Segment::minute, -1, 59},     {360, Segment::period, 1, 1080},  {1080, Segment::period, -1, 360},
    };
    for (const auto& test : cases)
        EXPECT_EQ(scheduleCard::step(test.minute, test.segment, test.direction), test.expected) << test.minute;
}
