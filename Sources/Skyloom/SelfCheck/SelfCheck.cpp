#include "Skyloom/SelfCheck/SelfCheck.hpp"

#include <utility>

#include "Platform/FileSystem/Folders.hpp"
#include "Platform/System/SystemInfo.hpp"
#include "Skyloom/Model/AppModel.hpp"
#include "Skyloom/SelfCheck/AccessibilityChecks.hpp"
#include "Skyloom/SelfCheck/CatalogChecks.hpp"
#include "Skyloom/SelfCheck/CheckList.hpp"
#include "Skyloom/SelfCheck/MediaChecks.hpp"
#include "Skyloom/SelfCheck/NativeDesktopChecks.hpp"
#include "Skyloom/SelfCheck/SelfCheckReport.hpp"
#include "Skyloom/SelfCheck/WelcomeChecks.hpp"
#include "WallpaperCore/Support/Url.hpp"
#include "WallpaperCore/SystemWallpaper/WallpaperStoreCompatibility.hpp"

#ifndef VIVIDRA_CATALOG_ORIGIN
#error "VIVIDRA_CATALOG_ORIGIN names the owned delivery service (set by the build)"
#endif

namespace vividra::SelfCheck {

Options Options::process() {
    Options options;
    if (const auto origin = Url::parse(VIVIDRA_CATALOG_ORIGIN)) options.ownedHost = origin->host();
    options.home = platform::folders::home();
    options.userName = platform::systemInfo::userName();
    options.systemVersion = NativeDesktopAvailability::currentSystemVersion();
    return options;
}

QCoro::Task<bool> run(AppModel& model, std::stop_token stop) {
    Options options = Options::process();
    options.stop = std::move(stop);
    return run(model, std::move(options));
}

QCoro::Task<bool> run(AppModel& model, Options options) {
    // A stop skips the groups after it and drops what the run records from then on; the
    // media block still puts back what it changed. The report is written all the same.
    const std::stop_token& stop = options.stop;
    CheckList checks{.stop = stop};
    // 1–2. The catalogue, the home rails and where posters come from.
    if (!stop.stop_requested())
        co_await catalogChecks(model, checks, {.heroTitle = options.heroTitle, .ownedHost = options.ownedHost});
    // 3. The media block on the fixture wallpaper, when the model knows it.
    if (!stop.stop_requested()) co_await mediaChecks(model, checks, stop);
    // 4. Welcome and diagnostics, on every way out of the media block.
    if (!stop.stop_requested()) welcomeAndDiagnosticsChecks(model, checks, options.userName);
    // 5. The off-screen audit window and the screen-reader checks.
    if (!stop.stop_requested()) co_await accessibilityChecks(model, checks, stop);
    // 6. The system wallpaper path, then the report.
    if (!stop.stop_requested())
        co_await nativeDesktopChecks(model, checks, {.home = options.home, .systemVersion = options.systemVersion});
    checks.closeInterrupted();
    co_return finish(model.dataRoot(), checks, buildText(model.bundle()), systemText(), options.print);
}

}  // namespace vividra::SelfCheck
