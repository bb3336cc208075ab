// The frequencies' raw values and intervals.
#include "SkyloomExtension/Playback/ShuffleFrequency.hpp"

namespace vividra::extension {

namespace {

struct Row {
    std::string_view raw;
    std::string_view localizedName;
    std::optional<std::chrono::seconds> interval;
};

// Rows are indexed by the Case value, so their order must follow the enumerators' values. The
// frequencies without an interval, on wake and on login, never arm a timer.
constexpr std::array<Row, 7> rows{{{"onWakeup", "On Wake", std::nullopt},
                                   {"onLogin", "On Login", std::nullopt},
                                   {"fiveMinutes", "Every 5 Minutes", std::chrono::seconds(300)},
                                   {"fifteenMinutes", "Every 15 Minutes", std::chrono::seconds(900)},
                                   {"thirtyMinutes", "Every 30 Minutes", std::chrono::seconds(1800)},
                                   {"oneHour", "Every Hour", std::chrono::seconds(3600)},
                                   {"oneDay", "Every Day", std::chrono::seconds(86400)}}};

}  // namespace

// A linear, exact and case-sensitive match on the raw text: "oneHour" finds its row, while
// "OneHour" gives none.
std::optional<ShuffleFrequencyID> ShuffleFrequencyID::fromRawValue(std::string_view raw) {
    for (const Case value : allCases)
        if (rows[value].raw == raw) return ShuffleFrequencyID(value);
    return std::nullopt;
}

// This raw text is also what the shuffle controller's log lines show for a frequency.
std::string_view ShuffleFrequencyID::rawValue() const { return rows[case_].raw; }

std::string_view ShuffleFrequencyID::localizedName() const { return rows[case_].localizedName; }

std::optional<std::chrono::seconds> ShuffleFrequencyID::interval() const { return rows[case_].interval; }

}  // namespace vividra::extension
