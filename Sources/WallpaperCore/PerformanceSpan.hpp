#pragma once
// The named operations that the application times, each with its time budget.

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace vividra {

class PerformanceSpan {
public:
    // In declaration order: the order of `allCases()` and of every per-span list.
    enum Case : std::uint8_t {
        appLaunch,
        catalogLoad,
        catalogRefresh,
        catalogValidate,
        searchQuery,
        catalogFilter,
        catalogDerive,
        libraryScan,
        posterFetch,
        posterDecode,
        previewResolve,
        previewFirstFrame,
        originalResolve,
        mediaVerify,
        deliveryFirstByte,
        stillGenerate,
        desktopApply,
        desktopCommit,
    };
    static constexpr std::size_t caseCount = 18;

    constexpr PerformanceSpan(Case value) : case_(value) {}  // implicit: PerformanceSpan::searchQuery is a span

    static const std::array<PerformanceSpan, caseCount>& allCases();
    // Exactly one of the 18 names ("search.query", ...); any other text gives none.
    static std::optional<PerformanceSpan> fromRawValue(std::string_view rawValue);

    // "app.launch", "search.query", ...
    std::string_view rawValue() const;
    // The same text as a constant C string, the form signpost names take.
    const char* signpostName() const;
    // The budget in seconds; every span has one.
    std::optional<double> budgetSeconds() const;
    // Position in `allCases()`.
    constexpr std::size_t index() const { return case_; }

    constexpr bool operator==(const PerformanceSpan&) const = default;
    constexpr auto operator<=>(const PerformanceSpan&) const = default;

private:
    Case case_;
};

}  // namespace vividra

template <>
struct std::hash<vividra::PerformanceSpan> {
    std::size_t operator()(vividra::PerformanceSpan span) const noexcept { return span.index(); }
};
