// The frequencies' raw values and intervals.
#include "SkyloomExtension/Playback/ShuffleFrequency.hpp"

namespace vividra::extension {

namespace {

struct Row {
    std::string_view raw;
    std::optional<std::chrono::seconds> interval;
};

constexpr std::array<Row, 7> rows{{{"onWakeup", std::nullopt},
                                   {"onLogin", std::nullopt},
                                   {"fiveMinutes", std::chrono::seconds(300)},
                                   {"fifteenMinutes", std::chrono::seconds(900)},
                                   {"thirtyMinutes", std::chrono::seconds(1800)},
                                   {"oneHour", std::chrono::seconds(3600)},
                                   {"oneDay", std::chrono::seconds(86400)}}};

}  // namespace

std::optional<ShuffleFrequencyID> ShuffleFrequencyID::fromRawValue(std::string_view raw) {
    for (const Case value : allCases)
        if (rows[value].raw == raw) return ShuffleFrequencyID(value);
    return std::nullopt;
}

std::string_view ShuffleFrequencyID::rawValue() const { return rows[case_].raw; }

std::optional<std::chrono::seconds> ShuffleFrequencyID::interval() const { return rows[case_].interval; }

}  // namespace vividra::extension
