#pragma once
// The shuffle choice ("shuffle-all") and the frequencies of its picker ("shuffleFrequency"):
// when the shuffle choice moves on to another video.

#include <array>
#include <chrono>
#include <optional>
#include <string_view>

namespace vividra::extension {

inline constexpr std::string_view shuffleChoiceID = "shuffle-all";

class ShuffleFrequencyID {
public:
    enum Case { onWakeup, onLogin, fiveMinutes, fifteenMinutes, thirtyMinutes, oneHour, oneDay };
    static constexpr std::array<Case, 7> allCases{onWakeup, onLogin, fiveMinutes, fifteenMinutes,
                                                  thirtyMinutes, oneHour, oneDay};

    constexpr ShuffleFrequencyID(Case value = onWakeup) : case_(value) {}  // NOLINT: a case is a frequency
    // Exactly one of the seven raw values, compared case by case; none for any other text.
    static std::optional<ShuffleFrequencyID> fromRawValue(std::string_view raw);

    constexpr Case value() const { return case_; }
    // "onWakeup", "onLogin", "fiveMinutes", "fifteenMinutes", "thirtyMinutes", "oneHour", "oneDay".
    std::string_view rawValue() const;
    // The picker's item names: "On Wake", "On Login", "Every 5 Minutes", "Every 15 Minutes",
    // "Every 30 Minutes", "Every Hour", "Every Day".
    std::string_view localizedName() const;
    // The time between two advances of a timed frequency; none for the two event-driven ones.
    std::optional<std::chrono::seconds> interval() const;

    constexpr bool operator==(const ShuffleFrequencyID&) const = default;

private:
    Case case_;
};

}  // namespace vividra::extension
