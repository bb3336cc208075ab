#pragma once
// The self-check's look at the system wallpaper path: the store's layout (read only), the
// catalogue's advisory and its kill switch for this version, and the native-desktop
// service against a probe folder in the data folder: the configuration is read when the
// service is prepared, not when it is made, and publishing keeps earlier assignments.

#include <qcoro/qcorotask.h>

#include <filesystem>
#include <string>

#include "Skyloom/SelfCheck/CheckList.hpp"

namespace vividra {

class AppModel;
struct NativeDesktopAdvisory;

namespace SelfCheck {

// The probe folder in the data folder, left there after the run.
inline constexpr const char* probeFolderName = "NativeDesktopProbe";

struct NativeDesktopFacts {
    // The home folder that holds the system wallpaper store.
    std::filesystem::path home;
    // The running wallpaper platform's version, "major.minor.patch".
    std::string systemVersion;
};

// "blocks " and the advisory's blocked versions as stored, joined by ", ".
std::string advisorySummary(const NativeDesktopAdvisory& advisory);

// Records the six checks in order (the three probe checks only when the probe
// configuration can be encoded).
QCoro::Task<void> nativeDesktopChecks(AppModel& model, CheckList& checks, NativeDesktopFacts facts);

}  // namespace SelfCheck
}  // namespace vividra
