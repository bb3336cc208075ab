// Whether the model may hand wallpapers to the system wallpaper service.
#include <charconv>
#include <vector>

#include "Platform/FileSystem/StandardPath.hpp"
#include "Platform/System/SystemInfo.hpp"
#include "Skyloom/Model/AppModel.hpp"
#include "WallpaperCore/Catalog/AppUpdate.hpp"

namespace vividra {

namespace {

// The first version of the wallpaper platform with the system wallpaper path.
constexpr std::string_view firstNativeVersion = "26.0.0";

// "major.minor.patch" as numbers; a piece that is no number counts as 0.
std::vector<std::int64_t> versionNumbers(std::string_view version) {
    std::vector<std::int64_t> numbers;
    while (true) {
        const auto dot = version.find('.');
        const std::string_view piece = version.substr(0, dot);
        std::int64_t number = 0;
        if (std::from_chars(piece.data(), piece.data() + piece.size(), number).ec != std::errc()) number = 0;
        numbers.push_back(number);
        if (dot == std::string_view::npos) break;
        version.remove_prefix(dot + 1);
    }
    return numbers;
}

}  // namespace

NativeDesktopAvailability::State AppModel::nativeDesktopAvailability() const {
    if (!deliveryManifest_ || !deliveryManifest_->nativeDesktop) return NativeDesktopAvailability::State::available();
    return NativeDesktopAvailability::state(NativeDesktopAvailability::currentSystemVersion(),
                                            deliveryManifest_->nativeDesktop);
}

bool AppModel::supportsNativeDesktop() const {
    if (!nativeDesktopAvailability().isAvailable()) return false;
    if (!AppUpdate::meets(firstNativeVersion, versionNumbers(NativeDesktopAvailability::currentSystemVersion()))) {
        return false;
    }
    if (isReviewBuild()) return false;
    if (platform::standardizedPath(dataRoot_) != platform::standardizedPath(defaultDataFolder())) return false;
    return bundle_.isBundled() && bundle_.bundleFolder().extension() == ".app";
}

}  // namespace vividra
