// Batteries from sysfs.
#include "Skyloom/Platform/PowerSources.hpp"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <system_error>

namespace vividra::platform {
namespace {

// Reads only the first line and trims trailing newline, space and carriage return; a missing,
// unreadable or empty file gives nullopt.
std::optional<std::string> line(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string text;
    if (!in || !std::getline(in, text)) return std::nullopt;
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\r')) text.pop_back();
    return text;
}

// The whole trimmed line must be one decimal integer: "85" gives 85, while "85%" or an empty line
// gives nullopt.
std::optional<std::int64_t> number(const std::filesystem::path& file) {
    const auto text = line(file);
    if (!text) return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (error != std::errc{} || end != text->data() + text->size()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<std::vector<PowerSource>> SysfsPowerSources::sources() const {
    std::error_code error;
    // An unreadable folder gives nullopt, unlike an empty one, which gives an empty list.
    std::filesystem::directory_iterator entries(root_, error);
    if (error) return std::nullopt;
    std::vector<std::filesystem::path> folders;
    for (const auto& entry : entries) folders.push_back(entry.path());
    // Sorted by path, because the directory's own listing order is not fixed.
    std::sort(folders.begin(), folders.end());

    std::vector<PowerSource> result;
    for (const auto& folder : folders) {
        // A folder without a "type" file is skipped; one without a "scope" file counts as a system
        // battery.
        if (line(folder / "type") != "Battery" || line(folder / "scope") == "Device") continue;
        PowerSource source;
        // Every status other than "Discharging", including a missing one, counts as AC Power.
        source.state = line(folder / "status") == "Discharging" ? batteryPowerState : "AC Power";
        // A capacity of 85 gives 85 of 100.
        if (const auto capacity = number(folder / "capacity")) {
            source.currentCapacity = *capacity;
            source.maxCapacity = 100;
        } else if (const auto full = number(folder / "energy_full")) {
            source.currentCapacity = number(folder / "energy_now");
            source.maxCapacity = *full;
        } else {
            // Either charge value may be missing and stay empty.
            source.currentCapacity = number(folder / "charge_now");
            source.maxCapacity = number(folder / "charge_full");
        }
        result.push_back(std::move(source));
    }
    return result;
}

}  // namespace vividra::platform
