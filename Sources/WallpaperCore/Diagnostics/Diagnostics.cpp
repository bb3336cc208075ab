#include "WallpaperCore/Diagnostics/Diagnostics.hpp"

#include <chrono>
#include <cstdlib>

#include <fmt/format.h>

namespace vividra {

namespace Diagnostics {

// The loggers, the signposter and the shared recorder are never destroyed: spans may
// close on other threads while the process exits.

namespace {

constexpr char appCategory[] = "App";
constexpr char mediaCategory[] = "Media";
constexpr char deliveryCategory[] = "Delivery";
constexpr char desktopCategory[] = "Desktop";
constexpr char performanceCategory[] = "Performance";

// One logger per category, created on first use.
template <const char* category>
const platform::Logger& logger() {
    static const auto* const instance = new platform::Logger(std::string(subsystem), category);
    return *instance;
}

}  // namespace

const platform::Logger& app() { return logger<appCategory>(); }
const platform::Logger& media() { return logger<mediaCategory>(); }
const platform::Logger& delivery() { return logger<deliveryCategory>(); }
const platform::Logger& desktop() { return logger<desktopCategory>(); }
const platform::Logger& performance() { return logger<performanceCategory>(); }

platform::Signposter& signposter() {
    static auto* const instance = new platform::Signposter(std::string(subsystem), performanceCategory);
    return *instance;
}

bool verbose() {
    static const bool value = [] {
        const char* setting = std::getenv("SKYLOOM_PERF_LOG");
        return setting != nullptr && std::string_view(setting) == "1";
    }();
    return value;
}

ActiveSpan begin(PerformanceSpan span, std::string detail) {
    // Linux has no profiler that receives signposted intervals: the span is the
    // interval, and its state keeps the identifier that names it.
    const platform::SignpostIntervalState state{signposter().makeSignpostID()};
    return ActiveSpan{span, std::move(detail), platform::ContinuousClock::now(), state};
}

void finish(const ActiveSpan& active, bool succeeded, std::optional<std::int64_t> bytes) noexcept {
    const auto elapsed = platform::ContinuousClock::now() - active.start;
    const double seconds = std::chrono::duration<double>(elapsed).count();
    try {
        PerformanceSample sample{active.span, seconds, bytes, succeeded, active.detail};
        std::optional<std::string> message;
        if (verbose() && performance().isEnabled(platform::LogLevel::debug)) message = performanceMessage(sample);
        PerformanceRecorder::shared().record(std::move(sample));
        if (message) performance().debug(*message);
    } catch (...) {
        // Out of memory: the sample is lost; timing never makes an operation fail.
    }
}

std::string performanceMessage(const PerformanceSample& sample) {
    return fmt::format("{} {:.1f}ms {} {}", rawValue(sample.span), sample.seconds * 1000.0,
                       sample.succeeded ? "ok" : "failed", sample.detail);
}

}  // namespace Diagnostics

void ActiveSpan::end(bool succeeded, std::optional<std::int64_t> bytes) const noexcept {
    Diagnostics::finish(*this, succeeded, bytes);
}

}  // namespace vividra
