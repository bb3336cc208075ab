/*
 * Converts the settings record to and from its JSON object. Reading starts from the defaults key
 * by key. Optional fields stay absent when their key is missing, and the bookmark travels as
 * base64 text. Writing leaves out absent optionals, so reading the output gives back an equal
 * record.
 */
#include "WallpaperCore/Records/AppSettings.hpp"

#include "WallpaperCore/Support/Base64.hpp"

namespace vividra {

namespace {

// A missing or null key gives nullopt. A present key must hold text that decodes, or reading the
// whole record fails.
std::optional<std::vector<std::uint8_t>> optionalBytes(const Json& object, std::string_view key) {
    const auto text = json::optional<std::string>(object, key);
    if (!text) return std::nullopt;
    const auto bytes = base64::decode(*text);
    // The error names the key, so the caller can tell which field was malformed.
    if (!bytes) throw DecodeError(std::string(key), "expected standard base64 text");
    return std::vector<std::uint8_t>(bytes->begin(), bytes->end());
}

template <typename T>
void writeIfPresent(Json& object, std::string_view key, const std::optional<T>& value) {
    // Writing nothing for an absent value lets `fromJson` read it back as absent instead of as a
    // default.
    if (value) object[std::string(key)] = *value;
}

}  // namespace

AppSettings AppSettings::fromJson(const Json& value) {
    const Json& object = json::requireObject(value);
    // Fallbacks are taken from a separate default-constructed record, field by field.
    const AppSettings defaults;
    AppSettings settings;
    // This field has no fallback: a missing key keeps "not chosen yet" distinct from false.
    settings.nativeDesktopEnabled = json::optional<bool>(object, "nativeDesktopEnabled");
    settings.speed = json::optionalOr(object, "speed", defaults.speed);
    settings.volume = json::optionalOr(object, "volume", defaults.volume);
    settings.showMenuBar = json::optionalOr(object, "showMenuBar", defaults.showMenuBar);
    settings.pauseLowPower = json::optionalOr(object, "pauseLowPower", defaults.pauseLowPower);
    settings.pauseBattery = json::optionalOr(object, "pauseBattery", defaults.pauseBattery);
    settings.pauseFullscreen = json::optionalOr(object, "pauseFullscreen", defaults.pauseFullscreen);
    settings.originalQuality = json::optionalOr(object, "originalQuality", defaults.originalQuality);
    settings.downloadLimitBytes = json::optionalOr(object, "downloadLimitBytes", defaults.downloadLimitBytes);
    settings.telemetryConsent = json::optionalOr(object, "telemetryConsent", defaults.telemetryConsent);
    // The install id, path and schedule ids also stay absent when missing instead of taking a
    // default.
    settings.telemetryInstallID = json::optional<std::string>(object, "telemetryInstallID");
    settings.libraryPath = json::optional<std::string>(object, "libraryPath");
    settings.libraryBookmark = optionalBytes(object, "libraryBookmark");
    settings.dayMinute = json::optionalOr(object, "dayMinute", defaults.dayMinute);
    settings.nightMinute = json::optionalOr(object, "nightMinute", defaults.nightMinute);
    settings.dayID = json::optional<std::string>(object, "dayID");
    settings.nightID = json::optional<std::string>(object, "nightID");
    settings.lightID = json::optional<std::string>(object, "lightID");
    settings.darkID = json::optional<std::string>(object, "darkID");
    return settings;
}

Json AppSettings::toJson() const {
    Json object = Json::object();
    writeIfPresent(object, "nativeDesktopEnabled", nativeDesktopEnabled);
    object["speed"] = json::floatNumber(speed);
    object["volume"] = json::floatNumber(volume);
    object["showMenuBar"] = showMenuBar;
    object["pauseLowPower"] = pauseLowPower;
    object["pauseBattery"] = pauseBattery;
    object["pauseFullscreen"] = pauseFullscreen;
    object["originalQuality"] = originalQuality;
    object["downloadLimitBytes"] = downloadLimitBytes;
    // The consent is written as its text from the RawValues table, which `fromJson` reads back.
    object["telemetryConsent"] = json::rawJson(telemetryConsent);
    writeIfPresent(object, "telemetryInstallID", telemetryInstallID);
    writeIfPresent(object, "libraryPath", libraryPath);
    // Encoding mirrors `optionalBytes`, so the bytes survive a round trip.
    if (libraryBookmark) object["libraryBookmark"] = base64::encode(*libraryBookmark);
    object["dayMinute"] = dayMinute;
    object["nightMinute"] = nightMinute;
    writeIfPresent(object, "dayID", dayID);
    writeIfPresent(object, "nightID", nightID);
    writeIfPresent(object, "lightID", lightID);
    writeIfPresent(object, "darkID", darkID);
    return object;
}

}  // namespace vividra
