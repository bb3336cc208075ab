#pragma once
// The media-delivery check ("--delivery-check"): drives the real model and media store
// against the delivery service with one catalogue wallpaper, records one named check per
// finding and reports them in "delivery-check.json" in the data folder and on standard output.

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

namespace vividra {

class AppModel;

namespace DeliverySelfCheck {

// The wallpaper checked when VIVIDRA_DELIVERY_CHECK_ID is not set.
inline constexpr const char* defaultWallpaperID = "343661413658637";
inline constexpr const char* wallpaperIDVariable = "VIVIDRA_DELIVERY_CHECK_ID";
// The report's file name in the model's data folder.
inline constexpr const char* reportName = "delivery-check.json";

// What a run takes from its process; tests set their own.
struct Options {
    // The wallpaper under test.
    std::string wallpaperID = defaultWallpaperID;
    // The host of the owned delivery service that the catalogue's base URL must name.
    std::string ownedDeliveryHost;
    // The longest the load of the preview's playability may take before the run ends on
    // its error path: a delivery service that is down gives a failed report, never a hang.
    std::chrono::nanoseconds probeTimeout = std::chrono::seconds(60);
    // The run's stop (a termination signal): ends its waits and the operations that take it,
    // and the run between two of its steps.
    std::stop_token stop;
    // Where the report's text and its line feed go: standard output.
    std::function<void(const std::string&)> print;

    // The process's: VIVIDRA_DELIVERY_CHECK_ID when it is present (an empty value too),
    // the host of the build's catalogue origin, standard output.
    static Options process();
};

// One finding of the run.
struct CheckRecord {
    std::string name;
    bool pass = false;
    std::string detail;
    bool operator==(const CheckRecord&) const = default;
};

// The run, on the main thread from its first step to its last. Never throws: an error
// ends the checks with the failed record "delivery-integration" carrying its text. Stops
// the model's desktop windows, writes and prints the report, and returns whether every
// record passed. A stop ends the checks the same way, but the records made after it are
// dropped and the report ends with the failed record "run-interrupted"; the wallpaper it
// applied is taken off every model it made.
QCoro::Task<bool> run(AppModel& model, std::stop_token stop = {});
QCoro::Task<bool> run(AppModel& model, Options options);

// The report step: {"checks", "failed", "passed"} pretty-printed with sorted keys, replacing
// `reportName` of the data folder, created first with its parents (`checkReportFile::replace`;
// failures ignored), then printed with one line feed. A document the JSON writer
// refuses is neither written nor printed. Returns whether every record passed.
bool finish(AppModel& model, const std::vector<CheckRecord>& checks,
            const std::function<void(const std::string&)>& print = {});

}  // namespace DeliverySelfCheck
}  // namespace vividra
