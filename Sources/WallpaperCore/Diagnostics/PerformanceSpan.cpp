/*
 * Maps each span to its signpost name and to its time budget in seconds.
 */
#include "WallpaperCore/Diagnostics/PerformanceSpan.hpp"

namespace vividra {

const char* signpostName(PerformanceSpan span) {
    // Every raw value is a string literal, so its view ends in a NUL.
    return rawValue(span).data();
}

std::optional<double> budgetSeconds(PerformanceSpan span) {
    // The switch names every enumerator, so only a value outside the enumeration reaches the
    // nullopt at the end. Budgets range from 16 ms for a search or filter pass to 1.5 s for
    // launch, resolving an original and a desktop apply.
    switch (span) {
    case PerformanceSpan::appLaunch: return 1.5;
    case PerformanceSpan::catalogLoad: return 0.25;
    case PerformanceSpan::catalogRefresh: return 0.5;
    case PerformanceSpan::catalogValidate: return 0.05;
    case PerformanceSpan::searchQuery: return 0.016;
    case PerformanceSpan::catalogFilter: return 0.016;
    case PerformanceSpan::catalogDerive: return 0.05;
    case PerformanceSpan::libraryScan: return 0.05;
    case PerformanceSpan::posterFetch: return 0.05;
    case PerformanceSpan::posterDecode: return 0.03;
    case PerformanceSpan::previewResolve: return 0.2;
    case PerformanceSpan::previewFirstFrame: return 0.3;
    case PerformanceSpan::originalResolve: return 1.5;
    case PerformanceSpan::mediaVerify: return 0.1;
    case PerformanceSpan::deliveryFirstByte: return 0.06;
    case PerformanceSpan::stillGenerate: return 0.1;
    case PerformanceSpan::desktopApply: return 1.5;
    case PerformanceSpan::desktopCommit: return 0.5;
    }
    return std::nullopt;
}

}  // namespace vividra
