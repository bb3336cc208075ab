// The delivery check's frame: set-up, the error path, the clean-up and the report.
#include "Skyloom/DeliveryCheck/DeliverySelfCheck.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <utility>

#include "Platform/Concurrency/Cancellation.hpp"
#include "Skyloom/CheckReports/CheckReportFile.hpp"
#include "Skyloom/CheckReports/InterruptedRun.hpp"
#include "Skyloom/DeliveryCheck/DeliveryCheckRun.hpp"
#include "Skyloom/Model/AppModel.hpp"
#include "WallpaperCore/Delivery/DeliveryError.hpp"
#include "WallpaperCore/Support/Json.hpp"
#include "WallpaperCore/Support/Url.hpp"
#include "WallpaperCore/Support/Uuid.hpp"

#ifndef VIVIDRA_CATALOG_ORIGIN
#error "VIVIDRA_CATALOG_ORIGIN names the owned delivery service (set by the build)"
#endif

namespace vividra::DeliverySelfCheck {

namespace fs = std::filesystem;

namespace {

// Writes the bytes as they are, with no formatting, and flushes so the report reaches standard
// output at once rather than when the buffer fills.
void printToStandardOutput(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

// Step 4 of the set-up: the wallpaper, the catalogue and its entry, or invalidManifest.
void lookUp(Run& run) {
    // The look-ups run in order: the model's wallpaper for the ID, then the catalogue, then the
    // ID's entry among its assets. Each missing piece throws invalidManifest, which run records as
    // the failed "delivery-integration".
    std::optional<Wallpaper> wallpaper = run.model.wallpaper(run.options.wallpaperID);
    if (!wallpaper) throw DeliveryError::invalidManifest();
    run.wallpaper = std::move(*wallpaper);
    run.catalogue = run.model.deliveryManifest();
    if (!run.catalogue) throw DeliveryError::invalidManifest();
    const auto entry = run.catalogue->assets.find(run.options.wallpaperID);
    if (entry == run.catalogue->assets.end()) throw DeliveryError::invalidManifest();
    run.assets = entry->second;
}

// The groups in order; a stop ends the run with Cancelled at the latest between two.
QCoro::Task<void> runChecks(Run& run) {
    const std::stop_token& stop = run.options.stop;
    // The stop is looked at before the look-up and between groups, but not after checkRelaunch; a
    // stop that comes later is seen only by run's stop_requested test, which adds the interrupted
    // record.
    platform::checkCancellation(stop);
    lookUp(run);
    co_await checkOrigin(run);
    platform::checkCancellation(stop);
    co_await checkPreview(run);
    platform::checkCancellation(stop);
    co_await checkStorage(run);
    platform::checkCancellation(stop);
    co_await checkRelaunch(run);
}

// Once the check wallpaper was applied, a run that ends early takes it off every model it
// made, so that each display gets back the picture the apply replaced.
void takeOffApplied(Run& run) {
    // Nothing was put on the desktop before applied is set, so there is nothing to take off. The
    // relaunched model, when one was made, is cleared before the run's own model.
    if (!run.applied) return;
    if (run.relaunched) run.relaunched->remove(std::nullopt);
    run.model.remove(std::nullopt);
}

}  // namespace

Options Options::process() {
    Options options;
    // Options start from their defaults; the variable replaces the ID, and an origin that does not
    // parse leaves ownedDeliveryHost empty.
    if (const char* id = std::getenv(wallpaperIDVariable)) options.wallpaperID = id;
    if (const auto origin = Url::parse(VIVIDRA_CATALOG_ORIGIN)) options.ownedDeliveryHost = origin->host();
    options.print = printToStandardOutput;
    return options;
}

std::string absoluteText(const MediaStore::Playback& playback) {
    if (const auto* stream = std::get_if<Url>(&playback)) return stream->string();
    return "file://" + std::get<MediaStore::Path>(playback).string();
}

bool liesInside(const fs::path& file, const fs::path& folder) {
    // A plain text prefix with a separator: "/data/a/f.mp4" lies inside "/data/a", while
    // "/data/ab/f.mp4" does not, since "/data/a/" is not its prefix.
    return file.string().starts_with(folder.string() + "/");
}

QCoro::Task<bool> run(AppModel& model, std::stop_token stop) {
    Options options = Options::process();
    // The caller's stop replaces the empty token that process() leaves.
    options.stop = std::move(stop);
    return run(model, std::move(options));
}

QCoro::Task<bool> run(AppModel& model, Options options) {
    Run state{.model = model, .options = std::move(options), .lease = uuid::random()};
    try {
        co_await runChecks(state);
    } catch (const std::exception& error) {
        // Both handlers take off the applied wallpaper first, then record the failure with the
        // error's text, or a fixed text when the thrown value is no std::exception.
        takeOffApplied(state);
        state.record("delivery-integration", false, error.what());
    } catch (...) {
        takeOffApplied(state);
        state.record("delivery-integration", false, "An unknown error ended the check.");
    }
    // Every session is stopped whether the checks passed, failed or were stopped.
    model.engine().stopAll();
    // The stop's failed record comes after every other, so an interrupted run never reports
    // success.
    if (state.options.stop.stop_requested()) {
        state.checks.push_back({checkReports::interruptedName, false, checkReports::interruptedDetail});
    }
    co_return finish(model, state.checks, state.options.print);
}

bool finish(AppModel& model, const std::vector<CheckRecord>& checks, const std::function<void(const std::string&)>& print) {
    Json list = Json::array();
    // Example: five records with three passing give passed 3 and failed 2, and finish returns
    // false.
    std::int64_t passed = 0;
    for (const CheckRecord& check : checks) {
        list.push_back(Json{{"name", check.name}, {"pass", check.pass}, {"detail", check.detail}});
        if (check.pass) ++passed;
    }
    const auto failed = static_cast<std::int64_t>(checks.size()) - passed;
    std::string text;
    try {
        text = json::writePretty(Json{{"checks", std::move(list)}, {"failed", failed}, {"passed", passed}});
    } catch (const std::exception&) {
        // A document the writer refuses still decides the result, but no file is replaced and
        // nothing is printed.
        return failed == 0;
    }
    // The file is replaced before the text is printed; an empty print function falls back to
    // standard output.
    checkReportFile::replace(model.dataRoot(), reportName, text);
    (print ? print : printToStandardOutput)(text + "\n");
    return failed == 0;
}

}  // namespace vividra::DeliverySelfCheck
