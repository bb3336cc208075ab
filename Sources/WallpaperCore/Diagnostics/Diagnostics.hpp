#pragma once
// The application's loggers and the timing of its important operations.
//
//     // Around a synchronous body (returns its result, rethrows its failure):
//     auto hash = Diagnostics::measure(PerformanceSpan::mediaVerify, fileName, size, [&] { return sha256(path); });
//
//     // Open and close by hand, e.g. across callbacks (any thread may close it):
//     const ActiveSpan span = Diagnostics::begin(PerformanceSpan::desktopApply, displayKey);
//     ...
//     span.end(/*succeeded*/ true, /*bytes*/ std::nullopt);
//
//     // Around an asynchronous body, in a coroutine of any task type Task<T>:
//     auto file = co_await Diagnostics::measureAsync(PerformanceSpan::originalResolve, id, std::nullopt,
//                                                    [&]() -> QCoro::Task<Path> { co_return co_await resolve(); });
//
// Every close records one `PerformanceSample` in `PerformanceRecorder::shared()`. When
// the environment variable SKYLOOM_PERF_LOG is exactly "1" (read once, at first use)
// it also logs one debug line in the category "Performance":
//     "search.query 3.2ms ok search"   (span, milliseconds with one decimal, ok/failed, detail)
// Opening and closing touch no file and wait only for the recorder's short lock.

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "Platform/Time/ContinuousClock.hpp"
#include "Platform/Logging/Log.hpp"
#include "WallpaperCore/Diagnostics/PerformanceRecorder.hpp"
#include "WallpaperCore/Diagnostics/PerformanceSpan.hpp"

namespace vividra {

// One open span: a plain value that can be stored, copied and closed from any thread.
struct ActiveSpan {
    PerformanceSpan span;
    std::string detail;
    // An instant of the monotonic clock that keeps counting while the computer sleeps.
    platform::ContinuousClock::time_point start;
    // The signposted interval; present for every span opened by `Diagnostics::begin`.
    std::optional<platform::SignpostIntervalState> state;

    // Closes the span: records one sample with the time since `start` (each call
    // records one more) and logs it when verbose. Never fails.
    void end(bool succeeded, std::optional<std::int64_t> bytes) const noexcept;
};

namespace Diagnostics {

// Also the application's bundle identifier.
inline constexpr std::string_view subsystem = "vov.azizid.Adarevo";

// Loggers of the subsystem, one per category; each created once, on first use.
const platform::Logger& app();         // "App"
const platform::Logger& media();       // "Media"
const platform::Logger& delivery();    // "Delivery"
const platform::Logger& desktop();     // "Desktop"
const platform::Logger& performance(); // "Performance"
platform::Signposter& signposter();    // "Performance"

// SKYLOOM_PERF_LOG is exactly "1"; read from the environment once, at first use.
bool verbose();

// Opens a span now.
ActiveSpan begin(PerformanceSpan span, std::string detail);
// Closes `active` (what `ActiveSpan::end` does).
void finish(const ActiveSpan& active, bool succeeded, std::optional<std::int64_t> bytes) noexcept;

// The message of the verbose log line of one sample: the span's name, the duration in
// milliseconds with exactly one decimal followed by "ms", "ok" or "failed", the detail.
std::string performanceMessage(const PerformanceSample& sample);

// Times a synchronous body: opens the span, runs the body and closes the span with
// success (returning the result) or failure (rethrowing the body's error unchanged).
// The byte count is recorded either way.
template <class Body>
std::invoke_result_t<Body&> measure(PerformanceSpan span, std::string detail, std::optional<std::int64_t> bytes,
                                    Body&& body) {
    using Result = std::invoke_result_t<Body&>;
    const ActiveSpan active = begin(span, std::move(detail));
    if constexpr (std::is_void_v<Result>) {
        try {
            std::invoke(body);
        } catch (...) {
            active.end(false, bytes);
            throw;
        }
        active.end(true, bytes);
    } else {
        auto guarded = [&]() -> Result {
            try {
                return std::invoke(body);
            } catch (...) {
                active.end(false, bytes);
                throw;
            }
        };
        Result result = guarded();
        active.end(true, bytes);
        if constexpr (std::is_reference_v<Result>) {
            return static_cast<Result>(result);
        } else {
            return result;
        }
    }
}

namespace measuring {
template <class Task>
struct TaskValue;
template <template <class...> class Task, class T, class... Rest>
struct TaskValue<Task<T, Rest...>> {
    using type = T;
};
}  // namespace measuring

// Times an asynchronous body: a callable returning a task `Task<T>` (QCoro::Task<T> in
// the application) whose awaiting gives T. The span opens where `measureAsync` is
// called and closes when the body's result or failure arrives, on the executor the
// awaiting coroutine resumes on (the main thread for QCoro tasks started there); the
// result is returned and a failure rethrown unchanged after that.
template <class Body>
std::invoke_result_t<Body&> measureAsync(PerformanceSpan span, std::string detail, std::optional<std::int64_t> bytes,
                                         Body body) {
    using Value = typename measuring::TaskValue<std::invoke_result_t<Body&>>::type;
    const ActiveSpan active = begin(span, std::move(detail));
    std::exception_ptr failure;
    if constexpr (std::is_void_v<Value>) {
        try {
            co_await std::invoke(body);
        } catch (...) {
            failure = std::current_exception();
        }
        active.end(!failure, bytes);
        if (failure) std::rethrow_exception(failure);
    } else {
        std::optional<Value> result;
        try {
            result.emplace(co_await std::invoke(body));
        } catch (...) {
            failure = std::current_exception();
        }
        active.end(!failure, bytes);
        if (failure) std::rethrow_exception(failure);
        co_return std::move(*result);
    }
}

}  // namespace Diagnostics

}  // namespace vividra
