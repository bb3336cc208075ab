/*
 * Runs the media part of the self-check on the fixture wallpaper. mediaChecks resolves the
 * fixture's original and probes it, then hands the same fixture and file to screenChecks (which
 * nests playbackChecks), importChecks and actionChecks, in that order. All of them record into the
 * shared CheckList, and each later block is skipped once the stop token is requested. Any
 * exception from the chain ends the whole block with one failed "media-integration" record.
 * screenChecks captures the screen's previous picture and options before applying and restores
 * them on both normal and exceptional exit.
 */
#include "Skyloom/SelfCheck/MediaChecks.hpp"

#include <QCryptographicHash>
#include <QFile>
#include <QImageReader>
#include <QString>

#include <sys/resource.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <stdexcept>

#include "Platform/Concurrency/Cancellation.hpp"
#include "Platform/FileSystem/Files.hpp"
#include "Platform/FileSystem/FolderHandle.hpp"
#include "Skyloom/Concurrency/Tasks.hpp"
#include "Skyloom/DesktopEngine/DesktopEngine.hpp"
#include "Skyloom/MediaStore/MediaStore.hpp"
#include "Skyloom/Model/AppModel.hpp"
#include "Skyloom/SelfCheck/CatalogChecks.hpp"
#include "Skyloom/SystemWallpaper/LockScreenService.hpp"
#include "WallpaperCore/Persistence/StateRepository.hpp"
#include "WallpaperCore/SystemWallpaper/VideoEntry.hpp"

namespace vividra::SelfCheck {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The fixture's expected frame size and length. Width is checked in the probe, the still, the
// import and the extension metadata; height and duration are checked only in the probe.
constexpr std::int64_t fixtureWidth = 3840;
constexpr std::int64_t fixtureHeight = 2160;
constexpr double fixtureSeconds = 15.0;
constexpr std::string_view malformedBytes = "This is deliberately not video";
constexpr const char* malformedName = "malformed.mp4";
constexpr const char* extensionFixtureName = "ExtensionFixture";
// Together with the 100 ms pause, this bounds actionChecks' wait for the model's apply to about
// ten seconds.
constexpr int applyRounds = 100;

// Strings keep their JSON quotes through dump, and floats go through durationText so 2.0 prints as
// "2.0". Other numbers print through dump, null prints as "nil", and arrays or objects print as
// JSON.
std::string scalarText(const Json& value) {
    if (value.is_string()) return value.dump();
    if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
    if (value.is_number_float()) return durationText(value.get<double>());
    if (value.is_number()) return value.dump();
    if (value.is_null()) return "nil";
    return value.dump();
}

// False when the key is missing or holds something other than a Boolean, so a wrongly typed value
// fails for either wanted value.
bool booleanIs(const Json& entry, const char* key, bool wanted) {
    const auto found = entry.find(key);
    return found != entry.end() && found->is_boolean() && found->get<bool>() == wanted;
}

// The regular file at `path` as a device to read from, opened without waiting on a FIFO;
// false when it is none or cannot be opened.
bool openForReading(const fs::path& path, platform::FileDescriptor& descriptor, QFile& file) {
    try {
        // Only a filesystem_error from openRegular becomes false; other exceptions propagate. With
        // DontCloseHandle, closing the QFile leaves the descriptor open.
        descriptor = platform::files::openRegular(path);
    } catch (const fs::filesystem_error&) {
        return false;
    }
    return file.open(descriptor.get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle);
}

// The SHA-256 digest of a file, read in pieces. Throws when it cannot be read.
QByteArray fileDigest(const fs::path& path) {
    platform::FileDescriptor descriptor;
    QFile file;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // A false from addData means reading stopped partway; both kinds of failure become the same
    // runtime_error, which names only the file.
    if (!openForReading(path, descriptor, file) || !hash.addData(&file)) {
        throw std::runtime_error("The file " + path.filename().string() + " could not be read.");
    }
    return hash.result();
}

bool isStill(const AppModel& model, const std::optional<fs::path>& picture) {
    if (!picture) return false;
    std::error_code error;
    // weakly_canonical on both sides lets the applied picture match the Desktop Stills folder even
    // when it is reached through a link or "..".
    const fs::path folder = fs::weakly_canonical(picture->parent_path(), error);
    if (folder != fs::weakly_canonical(model.dataRoot() / "Desktop Stills", error)) return false;
    platform::FileDescriptor descriptor;
    QFile file;
    if (!openForReading(*picture, descriptor, file)) return false;
    QImageReader reader(&file);
    // canRead and size come from the image header, so the still is recognised by its width without
    // decoding every pixel.
    return reader.canRead() && reader.size().width() == fixtureWidth;
}

// The applied fixture's window, playback, steady sample, pause and resume. A stop ends it
// at the wait it came in.
QCoro::Task<void> playbackChecks(AppModel& model, CheckList& checks, std::stop_token stop) {
    DesktopEngine& engine = model.engine();
    // Waits two seconds for the window and player to settle before reading diagnostics; a stop
    // during the wait returns with no records.
    co_await tasks::pause(model.scheduler(), 2s, stop);
    if (stop.stop_requested()) co_return;
    const std::vector<Json> diagnostics = engine.diagnostics();
    // Only the first diagnostics entry is judged. With none, an empty object makes every key
    // lookup fail, so both records fail.
    const Json first = diagnostics.empty() ? Json::object() : diagnostics.front();
    checks.record("desktop-window",
                  !diagnostics.empty() && booleanIs(first, "ignoresMouse", true) && booleanIs(first, "canBecomeKey", false),
                  diagnosticsText(diagnostics));
    const auto rate = first.find("rate");
    checks.record("desktop-player-playing",
                  rate != first.end() && rate->is_number() && static_cast<float>(rate->get<double>()) > 0.0F, "");

    // CPU time and wall time are sampled around an eight-second wait. cpuPercentOneCore is CPU
    // seconds over wall seconds times 100, so 0.8 s over 8.0 s gives 10.0, and a value above 100
    // means more than one core was busy.
    const ProcessUsage start = processUsage();
    const auto started = std::chrono::steady_clock::now();
    co_await tasks::pause(model.scheduler(), 8s, stop);
    if (stop.stop_requested()) co_return;
    const ProcessUsage end = processUsage();
    const auto seconds = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    };
    const double elapsed = seconds();
    // This entry always passes; it carries measurements, not a threshold.
    checks.append(Json{{"name", "steady-4k-playback-sample"},
                       {"pass", true},
                       {"cpuPercentOneCore",
                        elapsed > 0 ? 100.0 * (end.processorSeconds - start.processorSeconds) / elapsed : 0.0},
                       {"sampleSeconds", seconds()},
                       {"maxResidentBytes", end.maxResidentBytes},
                       {"detail", "One 8-second observation; no comparative performance claim"}});

    // Applies the predicate to the live rate of every engine session's player. With no sessions
    // all_of is true, so pause and resume pass without any player.
    const auto everyRate = [&](const auto& holds) {
        return std::ranges::all_of(engine.sessions(), [&](const auto& entry) { return holds(entry.second->player->rate()); });
    };
    // Each state is set and then pushed through refreshPlayback before the rates are read, with no
    // wait in between.
    engine.setManuallyPaused(true);
    engine.refreshPlayback();
    checks.record("desktop-pause", everyRate([](float value) { return value == 0.0F; }), "");
    engine.setManuallyPaused(false);
    engine.refreshPlayback();
    checks.record("desktop-resume", everyRate([](float value) { return value > 0.0F; }), "");
}

// From the application of the fixture on the main screen to the restore of its picture.
// A stop cuts the playback checks short; the player still stops and the picture comes back.
QCoro::Task<void> screenChecks(AppModel& model, CheckList& checks, const Wallpaper& fixture, const fs::path& original,
                               const platform::DisplayScreen& screen, std::stop_token stop) {
    DesktopEngine& engine = model.engine();
    // Captures the screen's current picture and options before apply changes them; missing options
    // fall back to the defaults.
    const std::optional<fs::path> previous = engine.desktopPicture(screen);
    const platform::DesktopPictureOptions options = engine.desktopPictureOptions(screen).value_or(
        platform::DesktopPictureOptions{});
    // restore swallows its own errors, so on the exception path the original exception is the one
    // rethrown. With no previous picture it does nothing.
    const auto restore = [&] {
        if (!previous) return;
        try {
            engine.setDesktopPicture(*previous, screen, options);
        } catch (const std::exception&) {
        }
    };
    try {
        // If apply throws, no record is made here; the catch restores the picture and rethrows to
        // mediaChecks.
        co_await engine.apply(fixture, original, {screen}, {}, stop);
        const std::optional<fs::path> applied = engine.desktopPicture(screen);
        checks.record("video-sets-durable-system-wallpaper", isStill(model, applied), "");
        co_await playbackChecks(model, checks, stop);
        // stopAll runs even when playbackChecks returned early on a stop, so the players are
        // always stopped before the picture is restored.
        engine.stopAll();
        checks.record("desktop-remove", engine.sessions().empty(), "");
        // The picture set during apply must still be in place once the players have stopped.
        checks.record("system-wallpaper-survives-player-stop", engine.desktopPicture(screen) == applied, "");
    } catch (...) {
        restore();
        throw;
    }
    restore();
}

// The import, its persistence, two deployments into a container of the data folder, and
// a file that only pretends to be a video. A stop ends it with Cancelled after the step it
// came in.
QCoro::Task<void> importChecks(AppModel& model, CheckList& checks, const Wallpaper& fixture, const fs::path& original,
                               std::stop_token stop) {
    const Wallpaper imported = co_await model.media().importFile(original, stop);
    // The import must name a local file, match the fixture width and report a positive duration.
    checks.record("import-original",
                  imported.localFilename && imported.resolutionWidth == fixtureWidth && imported.durationSeconds > 0, "");

    const std::string importedID = imported.id();
    // The import and the favourite are stored by two setState calls, and the state is re-read in
    // between so the favourite builds on what was stored. A fresh StateRepository then reloads
    // from the data root to show that both were persisted.
    PersistentState state = model.state();
    state.imports.push_back(imported);
    model.setState(state);
    state = model.state();
    state.favorites.insert(importedID);
    model.setState(state);
    const StateLoadResult loaded = StateRepository(model.dataRoot()).load();
    const bool persisted = loaded.kind == StateLoadResult::Kind::loaded && loaded.state &&
                           loaded.state->favorites.contains(importedID) &&
                           std::ranges::any_of(loaded.state->imports,
                                               [&](const Wallpaper& w) { return w.id() == importedID; });
    checks.record("favorite-import-persistence", persisted, "");

    // The container and the fixture file are the data folder's own: a link or anything else
    // at their names is replaced, never written through.
    const platform::FolderHandle data = platform::FolderHandle::open(model.dataRoot(), /*create*/ true);
    data.ownFolder(extensionFixtureName);
    LockScreenService service(model.dataRoot() / extensionFixtureName);
    // A lambda, so each deploy reads the poster path anew from the model.
    const auto poster = [&] { return fs::path(model.posterURL(fixture).toLocalFile().toStdString()); };
    const std::string firstID = co_await service.deploy(fixture, original, poster());
    // deploy is not given the stop token, so cancellation is checked right after each deploy.
    platform::checkCancellation(stop);
    const fs::path folder = model.dataRoot() / extensionFixtureName / "videos" / firstID;
    // Reads the metadata the deploy wrote under videos/<id>; a missing or unparsable file throws
    // and ends the media block.
    const VideoEntry metadata = VideoEntry::fromJson(json::parse(platform::files::read(folder / "metadata.json")));
    checks.record("native-extension-library-contract",
                  metadata.name == fixture.title && metadata.resolution.width == static_cast<double>(fixtureWidth), "");
    // Byte-for-byte preservation is judged by comparing the SHA-256 digests of the original and
    // the deployed file named in the metadata.
    checks.record("native-extension-preserves-original",
                  fileDigest(original) == fileDigest(folder / metadata.filename), "");

    const std::string secondID = co_await service.deploy(fixture, original, poster());
    platform::checkCancellation(stop);
    // Deploying the same fixture a second time must return the first ID rather than create a new
    // entry.
    checks.record("native-extension-deduplication", secondID == firstID, "");

    const fs::path malformed = model.dataRoot() / malformedName;
    try {
        // A write failure becomes a runtime_error that ends the block as "media-integration".
        data.writeAtomically(malformedName, malformedBytes);
    } catch (const fs::filesystem_error&) {
        throw std::runtime_error("The file malformed.mp4 could not be written.");
    }
    const std::size_t importsBefore = model.state().imports.size();
    co_await model.importURLs({malformed});
    // The malformed file must be rejected without adding an import, and the model must be showing
    // a message.
    checks.record("malformed-import-preserves-library",
                  model.state().imports.size() == importsBefore && model.message().has_value(), "");
}

// The model's own apply on every display and its remove, which a stop does not skip.
QCoro::Task<void> actionChecks(AppModel& model, CheckList& checks, const Wallpaper& fixture, std::stop_token stop) {
    model.setMessage(std::nullopt);
    // The apply proceeds on its own while this loop polls applyingID every 100 ms. The loop ends
    // when that ID clears, a stop arrives, or applyRounds is reached.
    model.apply(fixture, "all", true);
    for (int round = 0; round < applyRounds && model.applyingID() && !stop.stop_requested(); ++round)
        co_await tasks::pause(model.scheduler(), 100ms, stop);

    const std::string id = fixture.id();
    const auto& assignments = model.state().assignments;
    // Passes when any display assignment maps to the fixture ID and the engine has at least one
    // session.
    const bool assigned = std::ranges::any_of(assignments, [&](const auto& entry) { return entry.second == id; });
    checks.record("application-apply-action", assigned && !model.engine().sessions().empty(), "");
    checks.record("live-apply-retains-previous-wallpaper-for-remove", !model.state().previousDesktops.empty(), "");
    model.remove(fixture);
    // After remove, assignments must be empty outright, so a surviving assignment of any other
    // wallpaper also fails this check.
    checks.record("application-remove-action",
                  model.state().assignments.empty() && model.engine().sessions().empty(), "");
}

}  // namespace

std::string durationText(double seconds) {
    // Non-finite values get fixed words. to_chars without a format gives the shortest round-trip
    // text, and ".0" is added only when there is neither a point nor an exponent, so 1e+20 stays
    // as it is.
    if (!std::isfinite(seconds)) return std::isnan(seconds) ? "nan" : (seconds > 0 ? "inf" : "-inf");
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, seconds);
    std::string text(buffer, result.ptr);
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

std::string diagnosticsText(const std::vector<Json>& entries) {
    std::string text = "[";
    for (std::size_t index = 0; index < entries.size(); ++index) {
        if (index > 0) text += ", ";
        // Non-objects and empty objects both print as "[:]"; keys are quoted through Json's dump.
        if (!entries[index].is_object() || entries[index].empty()) {
            text += "[:]";
            continue;
        }
        text += "[";
        bool firstPair = true;
        for (const auto& [key, value] : entries[index].items()) {
            if (!firstPair) text += ", ";
            firstPair = false;
            text += Json(key).dump() + ": " + scalarText(value);
        }
        text += "]";
    }
    return text + "]";
}

ProcessUsage processUsage() {
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    // Adds user and system time as whole seconds plus microseconds, so 1 s 500000 µs of user time
    // and 0 s 250000 µs of system time give 1.75.
    const double seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1'000'000.0;
    // Linux counts the peak in kilobytes.
    return {seconds, static_cast<std::int64_t>(usage.ru_maxrss) * 1024};
}

QCoro::Task<void> mediaChecks(AppModel& model, CheckList& checks, std::stop_token stop) {
    // Without the fixture wallpaper the block ends at once with no records.
    const std::optional<Wallpaper> fixture = model.wallpaper(fixtureID);
    if (!fixture) co_return;
    try {
        const fs::path original = co_await model.media().resolve(*fixture, false, {}, stop);
        const VideoInfo info = co_await MediaStore::videoInfo(original, stop);
        // The duration passes within 1 s either side of 15, so 14.2 passes and 16.0 fails.
        checks.record("rain-original-media",
                      info.width == fixtureWidth && info.height == fixtureHeight &&
                          std::fabs(info.seconds - fixtureSeconds) < 1.0,
                      "(" + std::to_string(info.width) + ", " + std::to_string(info.height) + ", " +
                          durationText(info.seconds) + ")");
        const std::vector<platform::DisplayScreen> screens = model.engine().screens();
        // Only the first screen the engine reports is used.
        if (!screens.empty() && !stop.stop_requested())
            co_await screenChecks(model, checks, *fixture, original, screens.front(), stop);
        if (!stop.stop_requested()) co_await importChecks(model, checks, *fixture, original, stop);
        if (!stop.stop_requested()) co_await actionChecks(model, checks, *fixture, stop);
    } catch (const std::exception& failure) {
        // After a stop the list takes no record: the run's own end reports it.
        checks.record("media-integration", false, failure.what());
    }
}

}  // namespace vividra::SelfCheck
