/*
 * Encodes and decodes the shared desktop configuration as compact JSON, and holds small pure rules
 * that the application and the extension share around it. Decoding runs bytes through json::parse
 * into fromJson, and encoding runs toJson into writeCompact, so every key that is checked or
 * written lives in the two JSON methods. NativeDesktopSelection walks a parsed system wallpaper
 * property list to find the displays that show the extension's managed choice.
 * WallpaperApplicationStatus combines that answer with the saved assignments, and
 * NativeSnapshotTime maps elapsed play time into a looping video. None of these functions keep
 * state between calls.
 */
#include "WallpaperCore/SystemWallpaper/NativeDesktopConfiguration.hpp"

#include <algorithm>
#include <cmath>

#include "WallpaperCore/Support/Text.hpp"

namespace vividra {

namespace plist = platform::plist;

std::optional<std::string> NativeDesktopConfiguration::videoID(const std::optional<std::string>& display) const {
    if (display) {
        // A display key with no entry of its own falls through to the same fallback as no display
        // at all.
        if (const auto it = assignments.find(*display); it != assignments.end()) return it->second;
    }
    // std::map orders its keys by bytes, which for UTF-8 is Unicode scalar order.
    if (assignments.empty()) return std::nullopt;
    // Example: for assignments {"b":"v2","a":"v1"}, display "c" and no display both get "v1".
    return assignments.begin()->second;
}

double NativeDesktopConfiguration::playbackSpeed() const {
    // Non-finite speeds are caught before clamping, because std::clamp would hand NaN back
    // unchanged; infinities also become 1.0, not a bound. Example: 2.0 gives 1.5 and 0.2 gives
    // 0.5.
    if (!std::isfinite(speed)) return 1.0;
    return std::clamp(speed, 0.5, 1.5);
}

NativeDesktopConfiguration NativeDesktopConfiguration::fromJson(const Json& value) {
    // Nothing is defaulted here: a missing key or a wrong type makes the required<> call throw, so
    // the whole document is rejected.
    const Json& object = json::requireObject(value);
    return NativeDesktopConfiguration{
        .assignments = json::required<std::map<std::string, std::string>>(object, "assignments"),
        .enabled = json::required<bool>(object, "enabled"),
        .paused = json::required<bool>(object, "paused"),
        .speed = json::required<double>(object, "speed"),
        .pauseLowPower = json::required<bool>(object, "pauseLowPower"),
        .pauseBattery = json::required<bool>(object, "pauseBattery"),
        .pauseFullscreen = json::required<bool>(object, "pauseFullscreen"),
    };
}

Json NativeDesktopConfiguration::toJson() const {
    Json object = Json::object();
    object["assignments"] = assignments;
    object["enabled"] = enabled;
    object["paused"] = paused;
    // Only the speed goes through json::number, the step that refuses non-finite values; the map
    // and the flags are assigned directly.
    object["speed"] = json::number(speed);
    object["pauseLowPower"] = pauseLowPower;
    object["pauseBattery"] = pauseBattery;
    object["pauseFullscreen"] = pauseFullscreen;
    return object;
}

std::string NativeDesktopConfiguration::encoded() const { return json::writeCompact(toJson()); }

NativeDesktopConfiguration NativeDesktopConfiguration::decode(std::string_view bytes) {
    return fromJson(json::parse(bytes));
}

namespace NativeDesktopSelection {

namespace {

using Choices = plist::Array;

// The choices of a record's desktop surface ("Desktop", else "Linked"), when they are a
// list of dictionaries.
const Choices* desktop(const plist::Dictionary* record) {
    if (record == nullptr) return nullptr;
    const plist::Dictionary* surface = plist::find<plist::Dictionary>(*record, "Desktop");
    // "Linked" is consulted only when there is no "Desktop" dictionary; a linked entry serves both
    // surfaces, as update() in the selection code shows by splitting it.
    if (surface == nullptr) surface = plist::find<plist::Dictionary>(*record, "Linked");
    if (surface == nullptr) return nullptr;
    const plist::Dictionary* content = plist::find<plist::Dictionary>(*surface, "Content");
    if (content == nullptr) return nullptr;
    const Choices* choices = plist::find<plist::Array>(*content, "Choices");
    // One choice that is not a dictionary discards the whole list, which lets managed()
    // dereference each choice as a dictionary without checking.
    if (choices == nullptr ||
        !std::all_of(choices->begin(), choices->end(),
                     [](const plist::Value& choice) { return choice.is<plist::Dictionary>(); })) {
        return nullptr;
    }
    return choices;
}

// A choice's configuration as text: data that is UTF-8, or a text.
std::optional<std::string> configurationText(const plist::Dictionary& choice) {
    const auto it = choice.find("Configuration");
    if (it == choice.end()) return std::nullopt;
    // A text configuration is taken as it stands; data counts only when its bytes are valid UTF-8,
    // so binary data never equals choiceID.
    if (const std::string* textValue = it->second.as<std::string>()) return *textValue;
    if (const plist::Data* data = it->second.as<plist::Data>()) {
        std::string bytes(data->bytes.begin(), data->bytes.end());
        if (text::isValidUtf8(bytes)) return bytes;
    }
    return std::nullopt;
}

bool managed(const Choices* choices) {
    if (choices == nullptr) return false;
    return std::any_of(choices->begin(), choices->end(), [](const plist::Value& value) {
        // The dereference relies on desktop() having already required every choice to be a
        // dictionary.
        const auto& choice = *value.as<plist::Dictionary>();
        const std::string* choiceProvider = plist::find<std::string>(choice, "Provider");
        // Both the provider and the configuration must match, so another provider's choice with
        // the same configuration text does not count.
        return choiceProvider != nullptr && *choiceProvider == provider &&
               configurationText(choice) == NativeDesktopConfiguration::choiceID;
    });
}

}  // namespace

std::set<std::string> configuredDisplays(const plist::Dictionary& store, const std::set<std::string>& displays) {
    // One fallback serves every display: the choices of AllSpacesAndDisplays when usable, else
    // those of SystemDefault. A placeholder text or a malformed record yields null and falls
    // through.
    const Choices* fallback = desktop(plist::find<plist::Dictionary>(store, "AllSpacesAndDisplays"));
    if (fallback == nullptr) fallback = desktop(plist::find<plist::Dictionary>(store, "SystemDefault"));
    const plist::Dictionary* records = plist::findDictionaryOfDictionaries(store, "Displays");

    std::set<std::string> served;
    for (const std::string& display : displays) {
        // A display's own record is used only when it yields usable choices; otherwise the
        // fallback judges it. Example: with Displays {A: managed}, an unmanaged fallback and
        // displays {A,B}, the result is {A}.
        const Choices* choices = records == nullptr ? nullptr : desktop(plist::find<plist::Dictionary>(*records, display));
        if (managed(choices != nullptr ? choices : fallback)) served.insert(display);
    }
    return served;
}

}  // namespace NativeDesktopSelection

namespace WallpaperApplicationStatus {

bool isApplied(std::string_view wallpaperID, const std::set<std::string>& displays,
               const std::map<std::string, std::string>& assignments,
               const std::optional<std::set<std::string>>& nativeDisplays) {
    // An empty display set is never reported as applied, although all_of over it would be true.
    if (displays.empty()) return false;
    return std::ranges::all_of(displays, [&](const std::string& display) {
        const auto it = assignments.find(display);
        if (it == assignments.end() || it->second != wallpaperID) return false;
        // With nativeDisplays absent, the assignments alone decide; when it is given, the system
        // store must also serve the display.
        return !nativeDisplays || nativeDisplays->contains(display);
    });
}

}  // namespace WallpaperApplicationStatus

namespace NativeSnapshotTime {

double seconds(std::optional<double> elapsed, double duration) {
    // Example: elapsed 25 and duration 10 give 5. A missing, NaN or non-positive elapsed gives 0,
    // and a zero duration returns before fmod, which would yield NaN.
    if (!elapsed || !std::isfinite(*elapsed) || *elapsed <= 0.0) return 0.0;
    if (!std::isfinite(duration) || duration <= 0.0) return 0.0;
    return std::fmod(*elapsed, duration);
}

}  // namespace NativeSnapshotTime

}  // namespace vividra
