#pragma once
// The named operations that the application times, each with its time budget.
// Raw values through RawValue.hpp: rawValue(span) ("search.query"),
// fromRawValue<PerformanceSpan>(text) and allCases<PerformanceSpan>() (declaration
// order: the order of every per-span list).

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

#include "WallpaperCore/Support/RawValue.hpp"

namespace vividra {

enum class PerformanceSpan {
    appLaunch,          // the application's launch, until launching has been handled
    catalogLoad,        // loading the catalogue and the browse documents when the model is created
    catalogRefresh,     // one online catalogue refresh
    catalogValidate,    // validating or accepting one catalogue document
    searchQuery,        // one text search over the catalogue
    catalogFilter,      // one filtering pass that produces a derived wallpaper list
    catalogDerive,      // rebuilding the derived catalogue lists after a catalogue change
    libraryScan,        // one scan of the downloaded files
    posterFetch,        // obtaining one poster file
    posterDecode,       // decoding one poster image
    previewResolve,     // obtaining one preview file
    previewFirstFrame,  // from starting a preview until its first frame shows
    originalResolve,    // obtaining one original (local, or downloaded and verified)
    mediaVerify,        // the SHA-256 verification of one file
    deliveryFirstByte,  // the time to the first byte of one delivery request
    stillGenerate,      // generating one desktop still from a video
    desktopApply,       // applying a wallpaper with the application's own desktop engine
    desktopCommit,      // the desktop engine's commit step within such an apply
};

template <>
struct RawValues<PerformanceSpan> {
    static constexpr std::array table{
        std::pair{PerformanceSpan::appLaunch, std::string_view("app.launch")},
        std::pair{PerformanceSpan::catalogLoad, std::string_view("catalog.load")},
        std::pair{PerformanceSpan::catalogRefresh, std::string_view("catalog.refresh")},
        std::pair{PerformanceSpan::catalogValidate, std::string_view("catalog.validate")},
        std::pair{PerformanceSpan::searchQuery, std::string_view("search.query")},
        std::pair{PerformanceSpan::catalogFilter, std::string_view("catalog.filter")},
        std::pair{PerformanceSpan::catalogDerive, std::string_view("catalog.derive")},
        std::pair{PerformanceSpan::libraryScan, std::string_view("library.scan")},
        std::pair{PerformanceSpan::posterFetch, std::string_view("poster.fetch")},
        std::pair{PerformanceSpan::posterDecode, std::string_view("poster.decode")},
        std::pair{PerformanceSpan::previewResolve, std::string_view("preview.resolve")},
        std::pair{PerformanceSpan::previewFirstFrame, std::string_view("preview.first_frame")},
        std::pair{PerformanceSpan::originalResolve, std::string_view("original.resolve")},
        std::pair{PerformanceSpan::mediaVerify, std::string_view("media.verify")},
        std::pair{PerformanceSpan::deliveryFirstByte, std::string_view("delivery.first_byte")},
        std::pair{PerformanceSpan::stillGenerate, std::string_view("still.generate")},
        std::pair{PerformanceSpan::desktopApply, std::string_view("desktop.apply")},
        std::pair{PerformanceSpan::desktopCommit, std::string_view("desktop.commit")},
    };
};

inline constexpr std::size_t performanceSpanCount = RawValues<PerformanceSpan>::table.size();

// The raw value as a constant C string, the form signpost names take.
const char* signpostName(PerformanceSpan span);
// The budget in seconds; every span has one.
std::optional<double> budgetSeconds(PerformanceSpan span);

}  // namespace vividra
