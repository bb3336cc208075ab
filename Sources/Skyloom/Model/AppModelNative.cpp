// Whether the model may hand wallpapers to the system wallpaper service, deploying a
// video for it, and which displays the system wallpaper store serves.
#include <QPointer>

#include <charconv>
#include <vector>

#include "Platform/Concurrency/Cancellation.hpp"
#include "Platform/FileSystem/StandardPath.hpp"
#include "Platform/System/SystemInfo.hpp"
#include "Skyloom/Model/AppModel.hpp"
#include "Skyloom/SystemWallpaper/LockScreenService.hpp"
#include "WallpaperCore/Catalog/AppUpdate.hpp"
#include "WallpaperCore/Delivery/DeliveryError.hpp"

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
    if (!platformHasNativePath()) return false;
    if (isReviewBuild()) return false;
    if (platform::standardizedPath(dataRoot_) != platform::standardizedPath(defaultDataFolder())) return false;
    return bundle_.isBundled() && bundle_.bundleFolder().extension() == ".app";
}

bool AppModel::platformHasNativePath() {
    return AppUpdate::meets(firstNativeVersion, versionNumbers(NativeDesktopAvailability::currentSystemVersion()));
}

void AppModel::refreshNativeStatus() {
    if (!supportsNativeDesktop()) return;
    const IDSet served = nativeDesktop_->configuredDisplays(engine_->screens());
    setNativeDesktopDisplays(served);
    if (state_.settings.nativeDesktopEnabled == false) return;
    // The system serves these displays: the own windows there would only cover it.
    for (const std::string& key : served) engine_->stop(key);
}

LockScreenService AppModel::lockScreenService() const {
    // On the same Documents folder as the configuration.
    return LockScreenService(nativeDesktop_->documents(),
                             environment_.lockScreen.value_or(LockScreenService::Environment::standard()));
}

QCoro::Task<std::string> AppModel::prepareNativeVideo(Wallpaper wallpaper, std::filesystem::path source,
                                                      std::stop_token stop) {
    // A fresh service per deployment.
    LockScreenService service = lockScreenService();
    const std::shared_ptr<MediaStore> media = media_;
    std::filesystem::path poster;
    if (const QUrl local = posterURL(wallpaper); local.isLocalFile()) {
        poster = local.toLocalFile().toStdString();
    } else {
        // A remote poster is the catalogue's: fetched into the poster cache first.
        std::optional<Url> address;
        if (deliveryManifest_) {
            const auto found = deliveryManifest_->assets.find(wallpaper.id());
            if (found != deliveryManifest_->assets.end()) address = deliveryManifest_->url(found->second.poster);
        }
        if (!address) throw DeliveryError::unavailable();
        poster = co_await media->resolvePoster(std::move(*address), true, stop);
    }
    std::string videoID = co_await service.deploy(std::move(wallpaper), std::move(source), poster, stop);
    // The deployment stays in the library when the caller gave up meanwhile.
    platform::checkCancellation(stop);
    co_return videoID;
}

}  // namespace vividra
