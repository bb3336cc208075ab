#pragma once
// The acceptance self-check ("--self-check"): drives the real model on its scratch data
// folder through the catalogue, media, welcome and diagnostics, accessibility and
// native-desktop checks in a fixed order, then reports every record in "self-check.json"
// and on standard output; the run passes when every record passed.

#include <qcoro/qcorotask.h>

#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>

namespace vividra {

class AppModel;

namespace SelfCheck {

// The title of the first featured wallpaper of the home document the build ships
// (scripts/generate-resources makes both).
inline constexpr const char* shippedHeroTitle = "Aurora Drift";

// What a run takes from its process; tests set their own.
struct Options {
    std::string heroTitle = shippedHeroTitle;
    // The host of the owned delivery service.
    std::string ownedHost;
    // The home folder that holds the system wallpaper store.
    std::filesystem::path home;
    // The account name the diagnostics must not carry.
    std::string userName;
    // The wallpaper platform's version, "major.minor.patch".
    std::string systemVersion;
    // Where the report's text and its line feed go: standard output when empty.
    std::function<void(const std::string&)> print;
    // The run's stop (a termination signal).
    std::stop_token stop;

    // The host of the build's catalogue origin, the user's home folder and name, the
    // platform's version, standard output.
    static Options process();
};

// The run, on the main thread from its first step to its last; every check records its
// own outcome and the run always ends with the report. Returns whether every record passed.
// A stop ends the run early: the groups after it do not run, the media block puts back the
// desktop picture and takes off what it applied, the records made after the stop are
// dropped and the report ends with the failed record "run-interrupted".
QCoro::Task<bool> run(AppModel& model, std::stop_token stop = {});
QCoro::Task<bool> run(AppModel& model, Options options);

}  // namespace SelfCheck
}  // namespace vividra
