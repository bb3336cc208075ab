#include "Skyloom/EnergyCheck/EnergyCheck.hpp"

#include <QGuiApplication>
#include <QWindow>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "Skyloom/CheckReports/CheckReportFile.hpp"
#include "Skyloom/Concurrency/Tasks.hpp"
#include "Skyloom/Model/AppModel.hpp"
#include "WallpaperCore/SystemWallpaper/WallpaperStoreCompatibility.hpp"

namespace vividra::EnergyCheck {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// What the states' measurements found: the verdicts and notes in the order they arose.
struct Findings {
    std::vector<EnergyVerdict> verdicts;
    std::vector<std::string> notes;
};

// The first visible top-level window of the application (the main window once it is open).
QWindow* firstVisibleWindow() {
    const QWindowList windows = QGuiApplication::topLevelWindows();
    const auto found = std::find_if(windows.begin(), windows.end(), [](const QWindow* window) { return window->isVisible(); });
    return found == windows.end() ? nullptr : *found;
}

// X11 without a compositor reports no occlusion: a shown window is visible while it is exposed.
bool windowVisible() {
    const QWindow* window = firstVisibleWindow();
    return window != nullptr && window->isExposed();
}

bool applicationActive() { return QGuiApplication::applicationState() == Qt::ApplicationActive; }

// Brings the application to the front, whatever else is active.
void activateApplication() {
    if (QWindow* window = firstVisibleWindow()) window->requestActivate();
}

void printEnergyText(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

// "energy.json" replaced in `folder`; a document that cannot be written or a folder that
// cannot be made changes nothing of the run.
void writeReport(const fs::path& folder, const Json& document) {
    try {
        checkReportFile::replace(folder, "energy.json", json::writePretty(document));
    } catch (const std::exception&) {
    }
}

}  // namespace

std::string browsingNote(bool windowVisible, bool applicationActive, const std::optional<std::string>& heroTitle) {
    return fmt::format("browsing measured with the window visible={}, app active={}, hero {}", windowVisible,
                       applicationActive, heroTitle.value_or("none"));
}

std::string decoderNote(double browsingPercent, double idlePercent) {
    double ours = browsingPercent - idlePercent;
    if (!(ours >= 0)) ours = 0;  // below the idle figure, or not a number
    return fmt::format(
        "video decode runs in VTDecoderXPCService, not in this process: {:.2f}% CPU while browsing against {:.2f}% "
        "while idle, so about {:.2f}% of it is ours",
        browsingPercent, idlePercent, ours);
}

std::string table(std::string_view hardware, std::string_view systemVersion, const std::vector<EnergyVerdict>& verdicts,
                  const std::vector<std::string>& notes) {
    std::string text = fmt::format("\nEnergy \u2014 {}, macOS {}\n", hardware, systemVersion);
    for (const EnergyVerdict& verdict : verdicts) {
        text += fmt::format("  {} {}\n", verdict.passed() ? "ok  " : "FAIL", verdict.summary());
    }
    for (const std::string& note : notes) text += fmt::format("  note  {}\n", note);
    const auto passed = std::count_if(verdicts.begin(), verdicts.end(), [](const EnergyVerdict& v) { return v.passed(); });
    text += fmt::format("\n{}/{} within budget\n\n", passed, verdicts.size());
    return text;
}

Json report(std::string_view hardware, std::string_view systemVersion, double seconds,
            const std::vector<EnergyVerdict>& verdicts, const std::vector<std::string>& notes) {
    Json states = Json::array();
    for (const EnergyVerdict& verdict : verdicts) states.push_back(stateRecord(verdict));
    return Json{
        {"hardware", std::string(hardware)},
        {"notes", notes},
        {"os", std::string(systemVersion)},
        {"seconds", seconds},
        {"states", std::move(states)},
    };
}

namespace {

// Settles 4 s, then measures idle, wallpaper and browsing in turn. A stop ends the wait or
// measurement in progress, which then adds nothing, and skips the states after it.
QCoro::Task<void> measureStates(AppModel& model, const std::function<void()>& openWindow, Sampling sampling,
                                double seconds, Findings& found) {
    const std::stop_token& stop = sampling.stop;
    co_await tasks::pause(*sampling.scheduler, 4s, stop);
    if (stop.stop_requested()) co_return;

    // Idle: the application with its browser marked as not visible.
    model.setBrowserVisible(false);
    const Measurement idle = co_await measure(sampling.ownPid, seconds, sampling);
    if (stop.stop_requested()) co_return;
    if (idle.own) {
        found.verdicts.push_back(EnergyBudget::idle.verdict(*idle.own));
    } else {
        found.notes.emplace_back(idleUnavailableNote);
    }
    const double idleDecoderPercent = idle.decoder ? idle.decoder->cpuPercent() : 0.0;

    // Wallpaper: the first extension process listed.
    const std::vector<std::int32_t> extensions = pids(extensionName, *sampling.processes);
    if (extensions.empty()) {
        found.notes.emplace_back(noExtensionNote);
    } else {
        const Measurement wallpaper = co_await measure(extensions.front(), seconds, sampling);
        if (stop.stop_requested()) co_return;
        if (wallpaper.own) found.verdicts.push_back(EnergyBudget::wallpaper.verdict(*wallpaper.own));
    }

    // Browsing: the main window on the Home page, the application in front.
    if (openWindow) openWindow();
    model.setPage(Page::home);
    activateApplication();
    co_await tasks::pause(*sampling.scheduler, 3s, stop);
    if (stop.stop_requested()) co_return;
    const OptionalWallpaper hero = model.hero();
    found.notes.push_back(browsingNote(windowVisible(), applicationActive(),
                                       hero ? std::optional(hero->title) : std::nullopt));
    const Measurement browsing = co_await measure(sampling.ownPid, seconds, sampling);
    if (stop.stop_requested()) co_return;
    if (browsing.own) found.verdicts.push_back(EnergyBudget::browsing.verdict(*browsing.own));
    if (browsing.decoder) found.notes.push_back(decoderNote(browsing.decoder->cpuPercent(), idleDecoderPercent));
}

}  // namespace

QCoro::Task<bool> run(AppModel& model, std::function<void()> openWindow, Environment environment) {
    const Sampling sampling = environment.sampling ? *environment.sampling : Sampling::system(model.scheduler());
    const std::function<void(std::string_view)> print =
        environment.print ? environment.print : printEnergyText;
    const double seconds = measuringInterval(model.arguments());
    Findings found;
    co_await measureStates(model, openWindow, sampling, seconds, found);
    // A run cut short reports no state, so that neither a measurement cut short nor the
    // states before it stand as this run's result; the report then reads failed.
    if (sampling.stop.stop_requested()) {
        found.verdicts.clear();
        found.notes.emplace_back(cancelledNote);
    }
    found.notes.emplace_back(compositingNote);
    const std::vector<EnergyVerdict>& verdicts = found.verdicts;
    const std::vector<std::string>& notes = found.notes;

    // Nothing is printed or written while a measurement runs.
    const std::string& hardware = AppModel::hardwareModel();
    const std::string systemVersion = NativeDesktopAvailability::currentSystemVersion();
    print(table(hardware, systemVersion, verdicts, notes));
    writeReport(model.dataRoot(), report(hardware, systemVersion, seconds, verdicts, notes));
    co_return !verdicts.empty() &&
        std::all_of(verdicts.begin(), verdicts.end(), [](const EnergyVerdict& verdict) { return verdict.passed(); });
}

}  // namespace vividra::EnergyCheck
