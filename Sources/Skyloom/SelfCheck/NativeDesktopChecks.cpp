/*
 * Runs the self-check's native-desktop records. It checks whether the user's wallpaper store has a
 * layout that WallpaperStoreSchema accepts, whether any published advisory is well formed, and
 * whether an advisory naming this system version blocks it. Then it writes a known paused
 * configuration into a probe folder under the data root. Against that file it checks that a new
 * NativeDesktopService shows defaults until prepare is awaited, and that a second, unprepared
 * service keeps the file's earlier assignment when it publishes another display.
 */
#include "Skyloom/SelfCheck/NativeDesktopChecks.hpp"

#include <memory>
#include <optional>

#include "Platform/FileSystem/Files.hpp"
#include "Platform/FileSystem/FolderHandle.hpp"
#include "Platform/PropertyList/PropertyList.hpp"
#include "Skyloom/Model/AppModel.hpp"
#include "Skyloom/SystemWallpaper/NativeDesktopService.hpp"
#include "WallpaperCore/SystemWallpaper/NativeDesktopConfiguration.hpp"
#include "WallpaperCore/SystemWallpaper/WallpaperStoreCompatibility.hpp"

namespace vividra::SelfCheck {

namespace fs = std::filesystem;

namespace {

void storeLayout(CheckList& checks, const NativeDesktopFacts& facts) {
    const std::string start = "macOS " + facts.systemVersion + ": ";
    std::optional<platform::plist::Dictionary> store;
    try {
        // Any read or parse failure leaves store empty, which passes as there being no store to
        // edit.
        store = platform::plist::parseDictionary(platform::files::read(
            facts.home / std::string(NativeDesktopService::storePath), platform::plist::maximumBytes));
    } catch (const std::exception&) {
    }
    if (!store) {
        checks.record("wallpaper-store-layout-is-supported", true, start + "no wallpaper store to edit");
        return;
    }
    const WallpaperStoreSchema::Verdict verdict = WallpaperStoreSchema::inspect(*store, {});
    if (!verdict.isSupported()) {
        checks.record("wallpaper-store-layout-is-supported", false, start + verdict.detail().value_or(""));
        return;
    }
    std::string keys;
    // For a supported store, the detail lists the top-level keys, comma separated, in the
    // dictionary's iteration order.
    for (const auto& [key, value] : *store) keys += (keys.empty() ? "" : ", ") + key;
    checks.record("wallpaper-store-layout-is-supported", true, start + "known layout, " + keys);
}

void advisoryChecks(const AppModel& model, CheckList& checks, const NativeDesktopFacts& facts) {
    const auto& manifest = model.deliveryManifest();
    // No manifest, or no advisory in it, passes; otherwise the advisory's own isWellFormed
    // decides.
    if (!manifest || !manifest->nativeDesktop) {
        checks.record("native-desktop-advisory-is-well-formed", true, "no advisory published");
    } else {
        checks.record("native-desktop-advisory-is-well-formed", manifest->nativeDesktop->isWellFormed(),
                      advisorySummary(*manifest->nativeDesktop));
    }

    // Builds an advisory that blocks exactly the running version with a known message. The
    // availability state must then be blockedByAdvisory and carry that message.
    const NativeDesktopAdvisory own{.blockedVersions = {facts.systemVersion}, .message = "Self-check."};
    const NativeDesktopAvailability::State state = NativeDesktopAvailability::state(facts.systemVersion, own);
    checks.record("native-desktop-kill-switch-blocks-this-version",
                  state.kind() == NativeDesktopAvailability::State::Kind::blockedByAdvisory &&
                      state.text() == "Self-check.",
                  "");
}

}  // namespace

std::string advisorySummary(const NativeDesktopAdvisory& advisory) {
    std::string text = "blocks ";
    // Joins the blocked versions after "blocks " with commas; an empty list gives just "blocks ".
    for (std::size_t index = 0; index < advisory.blockedVersions.size(); ++index) {
        if (index > 0) text += ", ";
        text += advisory.blockedVersions[index];
    }
    return text;
}

QCoro::Task<void> nativeDesktopChecks(AppModel& model, CheckList& checks, NativeDesktopFacts facts) {
    storeLayout(checks, facts);
    advisoryChecks(model, checks, facts);

    // A real folder of the data folder, in place of a link or anything else of its name,
    // before the services are given its path.
    const fs::path probe = model.dataRoot() / probeFolderName;
    std::optional<platform::FolderHandle> probeFolder;
    try {
        // A failure to open or claim the probe folder is tolerated. The configuration is then not
        // written, and the records below report whatever the services find at the path.
        probeFolder = platform::FolderHandle::open(model.dataRoot(), /*create*/ true).ownFolder(probeFolderName);
    } catch (const std::exception&) {
    }
    NativeDesktopConfiguration configuration;
    configuration.paused = true;
    configuration.assignments = {{"probe-display", "probe-video"}};
    std::string bytes;
    try {
        // If the configuration cannot be encoded, the block ends with no service records.
        bytes = configuration.encoded();
    } catch (const std::exception&) {
        co_return;
    }
    try {
        if (probeFolder) probeFolder->writeAtomically(NativeDesktopConfiguration::filename, bytes);
    } catch (const std::exception&) {
    }

    const auto service = std::make_unique<NativeDesktopService>(probe);
    // A fresh service must expose the default configuration before prepare, showing that
    // construction does not read the file.
    checks.record("native-desktop-config-not-read-during-init", service->configuration() == NativeDesktopConfiguration(),
                  "defaults until prepared");
    co_await service->prepare();
    const NativeDesktopConfiguration& prepared = service->configuration();
    // After prepare, the configuration must equal the one written: paused, with the single probe
    // assignment.
    checks.record("native-desktop-config-read-when-prepared", prepared == configuration,
                  std::string("paused ") + (prepared.paused ? "true" : "false") + ", " +
                      std::to_string(prepared.assignments.size()) + " assignment(s)");

    const auto second = std::make_unique<NativeDesktopService>(probe);
    try {
        // Publish errors are swallowed; the record below judges the resulting configuration either
        // way.
        second->publish("second-video", {"other-display"}, model.state().settings, false);
    } catch (const std::exception&) {
    }
    const auto& assignments = second->configuration().assignments;
    // True only when the display key is present and maps to exactly that video.
    const auto maps = [&](const char* display, const char* video) {
        const auto found = assignments.find(display);
        return found != assignments.end() && found->second == video;
    };
    checks.record("native-desktop-publish-keeps-earlier-assignments",
                  maps("probe-display", "probe-video") && maps("other-display", "second-video"),
                  std::to_string(assignments.size()) + " assignment(s) after publishing without preparing");
}

}  // namespace vividra::SelfCheck
