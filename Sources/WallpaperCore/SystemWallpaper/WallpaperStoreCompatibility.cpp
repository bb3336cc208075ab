/*
 * Decides whether a parsed system wallpaper store has a layout the rewriter knows, and turns that
 * verdict and an optional advisory into the availability of native desktop integration. inspect()
 * checks the top-level keys and collects every record it can find, each with a readable label. It
 * then checks those records in label order, so the reported failure does not depend on collection
 * order. state() consults the advisory first and only then the store; a well-formed advisory's
 * permitted keys widen the top-level keys that are accepted.
 */
#include "WallpaperCore/SystemWallpaper/WallpaperStoreCompatibility.hpp"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "Platform/System/SystemInfo.hpp"

namespace vividra {

namespace plist = platform::plist;

namespace WallpaperStoreSchema {

const std::set<std::string, std::less<>>& knownKeys() {
    // std::less<> makes the set transparent, so string_view keys can be looked up without building
    // a std::string.
    static const std::set<std::string, std::less<>> keys{"AllSpacesAndDisplays", "Displays", "Spaces", "SystemDefault"};
    return keys;
}

const std::set<std::string, std::less<>>& knownRecordTypes() {
    // These are the same types that update() in the selection code accepts; any other Type is
    // refused there and reported here.
    static const std::set<std::string, std::less<>> types{"linked", "individual"};
    return types;
}

namespace {

using Labelled = std::vector<std::pair<std::string, const plist::Dictionary*>>;

// Adds every record of a dictionary of display records, or says it is not one.
bool addDisplayRecords(const plist::Value& value, const std::string& prefix, Labelled& records) {
    const plist::Dictionary* displays = value.as<plist::Dictionary>();
    // The check comes before anything is added, so a failing value leaves records unchanged; each
    // record is labelled as prefix[key], for example "Displays[A]".
    if (displays == nullptr || !plist::isDictionaryOfDictionaries(*displays)) return false;
    for (const auto& [key, record] : *displays) {
        records.emplace_back(prefix + "[" + key + "]", record.as<plist::Dictionary>());
    }
    return true;
}

std::optional<std::string> checkRecord(const std::string& label, const plist::Dictionary& record) {
    if (const auto it = record.find("Type"); it != record.end()) {
        const std::string* type = it->second.as<std::string>();
        // A missing Type passes, while a non-string Type or an unknown string fails, with the
        // label in the reason.
        if (type == nullptr) return "'" + label + ".Type' is not a string";
        if (!knownRecordTypes().contains(*type)) {
            return "'" + label + ".Type' is '" + *type + "', which this build does not know how to rewrite";
        }
    }
    // At least one of the three surfaces must be a dictionary; a surface key holding another kind
    // of value does not count.
    const bool hasSurface = std::ranges::any_of(std::array{"Desktop", "Idle", "Linked"}, [&](const char* key) {
        return plist::find<plist::Dictionary>(record, key) != nullptr;
    });
    if (!hasSurface) return "'" + label + "' has no Desktop, Idle or Linked record";
    return std::nullopt;
}

}  // namespace

Verdict inspect(const plist::Dictionary& store, const std::set<std::string>& permittedExtraKeys) {
    for (const auto& [key, value] : store) {  // sorted: the first unknown key is the smallest
        // Permitted extra keys pass this check but are not inspected any further.
        if (!knownKeys().contains(key) && !permittedExtraKeys.contains(key)) {
            return Verdict::unknownLayout("unknown top-level key '" + key + "'");
        }
    }

    const plist::Dictionary* systemDefault = plist::find<plist::Dictionary>(store, "SystemDefault");
    if (systemDefault == nullptr) return Verdict::unknownLayout("'SystemDefault' is missing or is not a dictionary");
    Labelled records{{"SystemDefault", systemDefault}};

    if (const auto it = store.find("AllSpacesAndDisplays"); it != store.end()) {
        if (const plist::Dictionary* all = it->second.as<plist::Dictionary>()) {
            records.emplace_back("AllSpacesAndDisplays", all);
        } else if (const std::string* text = it->second.as<std::string>(); text == nullptr || *text != nullPlaceholder) {
            return Verdict::unknownLayout("'AllSpacesAndDisplays' is neither a dictionary nor " +
                                          std::string(nullPlaceholder));
        }
    }

    if (const auto it = store.find("Displays"); it != store.end() && !addDisplayRecords(it->second, "Displays", records)) {
        return Verdict::unknownLayout("'Displays' is not a dictionary of display records");
    }

    if (const auto it = store.find("Spaces"); it != store.end()) {
        const plist::Dictionary* spaces = it->second.as<plist::Dictionary>();
        // Spaces must be a dictionary of dictionaries so that each space can be dereferenced
        // below.
        if (spaces == nullptr || !plist::isDictionaryOfDictionaries(*spaces)) {
            return Verdict::unknownLayout("'Spaces' is not a dictionary of space records");
        }
        for (const auto& [key, value] : *spaces) {
            const plist::Dictionary& space = *value.as<plist::Dictionary>();
            const std::string label = "Spaces[" + key + "]";
            if (const auto entry = space.find("Default"); entry != space.end()) {
                const plist::Dictionary* record = entry->second.as<plist::Dictionary>();
                // A space's Default is optional, but when present it must be a dictionary.
                if (record == nullptr) return Verdict::unknownLayout("'" + label + ".Default' is not a dictionary");
                records.emplace_back(label + ".Default", record);
            }
            if (const auto entry = space.find("Displays");
                entry != space.end() && !addDisplayRecords(entry->second, label + ".Displays", records)) {
                return Verdict::unknownLayout("'" + label + ".Displays' is not a dictionary of display records");
            }
        }
    }

    // Records are sorted by label, so the reported record is the first failing one in byte order;
    // for example "AllSpacesAndDisplays" is checked before "SystemDefault".
    std::stable_sort(records.begin(), records.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [label, record] : records) {
        // Only the first failing record's reason is returned; later ones are not reported.
        if (auto reason = checkRecord(label, *record)) return Verdict::unknownLayout(std::move(*reason));
    }
    return Verdict::supported();
}

}  // namespace WallpaperStoreSchema

namespace NativeDesktopAvailability {

namespace {

constexpr std::string_view kOwnRenderer = "Vividra will animate your desktop with its own renderer instead.";

}  // namespace

std::optional<std::string> State::detail() const {
    switch (kind_) {
        // Only the unknown-layout state carries its own detail text, and the available state has
        // none.
        case Kind::blockedByAdvisory:
            return "blocked by the published advisory";
        case Kind::unknownStoreLayout:
            return text_;
        case Kind::available:
            break;
    }
    return std::nullopt;
}

std::optional<std::string> State::guidance() const {
    switch (kind_) {
        case Kind::blockedByAdvisory:
            // A message from the advisory replaces the generic sentence; either way the
            // own-renderer sentence is appended.
            if (text_.empty()) {
                return "Vividra has turned off macOS desktop integration on this version of macOS. " +
                       std::string(kOwnRenderer);
            }
            return text_ + " " + std::string(kOwnRenderer);
        case Kind::unknownStoreLayout:
            return "This version of macOS stores its wallpaper settings in a layout Vividra does not recognise, so it "
                   "has left them untouched. " +
                   std::string(kOwnRenderer);
        case Kind::available:
            break;
    }
    return std::nullopt;
}

std::string currentSystemVersion() { return platform::systemInfo::wallpaperPlatformVersion(); }

State state(std::string_view systemVersion, const std::optional<NativeDesktopAdvisory>& advisory) {
    // A missing or malformed advisory is ignored, so availability then depends on nothing else
    // here.
    if (!advisory || !advisory->isWellFormed()) return State::available();
    // A blocking advisory without a message gets an empty text, which guidance() turns into the
    // generic sentence.
    if (advisory->blocks(systemVersion)) return State::blockedByAdvisory(advisory->message.value_or(""));
    return State::available();
}

State state(std::string_view systemVersion, const std::optional<NativeDesktopAdvisory>& advisory,
            const plist::Dictionary& store) {
    State withoutStore = state(systemVersion, advisory);
    // Advisory blocking wins over store inspection, so a blocked system reports the advisory even
    // when the layout is unknown.
    if (!withoutStore.isAvailable()) return withoutStore;
    // Extra keys are permitted only from a well-formed advisory, the same test the first overload
    // uses.
    const std::set<std::string> permitted =
        advisory && advisory->isWellFormed() ? advisory->permittedKeys() : std::set<std::string>{};
    const auto verdict = WallpaperStoreSchema::inspect(store, permitted);
    if (verdict.isSupported()) return State::available();
    // The verdict's reason becomes the state's text, which detail() then returns.
    return State::unknownStoreLayout(*verdict.detail());
}

}  // namespace NativeDesktopAvailability

}  // namespace vividra
