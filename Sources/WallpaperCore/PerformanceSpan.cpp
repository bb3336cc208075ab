/*
 * Maps each span case to its name and time budget through one table indexed by the enum value. The
 * name also serves as the signpost name and as the key for parsing text back into a span.
 */
#include "WallpaperCore/PerformanceSpan.hpp"

namespace vividra {

namespace {

struct SpanInfo {
    const char* name;
    double budgetSeconds;
};

// Rows must follow the enum's declaration order: searchQuery is 4, so row 4 gives "search.query"
// with 0.016 seconds.
constexpr std::array<SpanInfo, PerformanceSpan::caseCount> spanTable{{
    {"app.launch", 1.5},
    {"catalog.load", 0.25},
    {"catalog.refresh", 0.5},
    {"catalog.validate", 0.05},
    {"search.query", 0.016},
    {"catalog.filter", 0.016},
    {"catalog.derive", 0.05},
    {"library.scan", 0.05},
    {"poster.fetch", 0.05},
    {"poster.decode", 0.03},
    {"preview.resolve", 0.2},
    {"preview.first_frame", 0.3},
    {"original.resolve", 1.5},
    {"media.verify", 0.1},
    {"delivery.first_byte", 0.06},
    {"still.generate", 0.1},
    {"desktop.apply", 1.5},
    {"desktop.commit", 0.5},
}};

}  // namespace

const std::array<PerformanceSpan, PerformanceSpan::caseCount>& PerformanceSpan::allCases() {
    static constexpr std::array<PerformanceSpan, caseCount> cases{
        appLaunch,      catalogLoad,   catalogRefresh, catalogValidate,   searchQuery,     catalogFilter,
        catalogDerive,  libraryScan,   posterFetch,    posterDecode,      previewResolve,  previewFirstFrame,
        originalResolve, mediaVerify,  deliveryFirstByte, stillGenerate,  desktopApply,    desktopCommit,
    };
    return cases;
}

std::optional<PerformanceSpan> PerformanceSpan::fromRawValue(std::string_view rawValue) {
    // Linear search over the 18 cases; names are compared exactly, so "Search.Query" gives none.
    for (const PerformanceSpan span : allCases()) {
        if (span.rawValue() == rawValue) return span;
    }
    return std::nullopt;
}

std::string_view PerformanceSpan::rawValue() const { return spanTable[case_].name; }

const char* PerformanceSpan::signpostName() const { return spanTable[case_].name; }

// Every row holds a budget, so this never returns none.
std::optional<double> PerformanceSpan::budgetSeconds() const { return spanTable[case_].budgetSeconds; }

}  // namespace vividra
