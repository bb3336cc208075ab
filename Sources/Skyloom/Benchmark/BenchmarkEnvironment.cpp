/*
 * Builds the labelled environment lines from the model's current state and options, and formats
 * them into the aligned block printed before any measurement.
 */
#include "Skyloom/Benchmark/BenchmarkEnvironment.hpp"

#include "Platform/System/SystemInfo.hpp"
#include "Skyloom/Model/AppModel.hpp"

namespace vividra::Benchmark {

EnvironmentLines environment(const AppModel& model, bool cold, const Options& options) {
    const auto& library = model.state().settings.libraryPath;
    const auto& manifest = model.deliveryManifest();
    // An unattached library and a missing catalogue document are shown as words rather than left
    // empty.
    return {
        {"machine", machineModel()},
        {"os", operatingSystem()},
        {"architecture", "x86_64"},
        {"cache", cold ? "cold (scratch data directory)" : "warm (live data directory)"},
        {"data directory", model.dataRoot().string()},
        {"offline library", library ? *library : "not attached"},
        {"delivery origin", manifest ? manifest->baseURL.string() : "none"},
        {"catalog", std::to_string(model.catalog().size()) + " wallpapers"},
        {"displays", std::to_string(model.engine().screens().size())},
        {"sample", std::to_string(options.count) + " wallpapers, " + std::to_string(options.originals) + " originals"},
    };
}

std::string environmentText(const EnvironmentLines& lines) {
    std::string text;
    for (const auto& [label, value] : lines) {
        text += "  " + label;
        // Labels of 22 characters or more get no padding. For example "displays" (8 characters)
        // gets 14 spaces, so with the two-space indent every value follows 25 characters.
        if (label.size() < 22) text.append(22 - label.size(), ' ');
        text += " " + value + "\n";
    }
    return text;
}

// Both descriptions come straight from the platform's system information.
std::string machineModel() { return platform::systemInfo::hardwareModel(); }

std::string operatingSystem() { return platform::systemInfo::operatingSystemDescription(); }

}  // namespace vividra::Benchmark
