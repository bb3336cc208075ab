/*
 * Rewrites a parsed system wallpaper store so that chosen displays show one of the extension's
 * choices, and reads such a store back. applying() checks its inputs, builds one surface entry,
 * and then rewrites a copy of the store: display records, the system-wide records and each space's
 * records, all through update(). Any unexpected shape calls refuse(), which throws Failure before
 * the copy is returned, so the const input store is never modified. matches() and showsOnAll()
 * inspect a store afterwards for the same provider and configuration bytes that surfaceEntry()
 * writes.
 */
#include "WallpaperCore/SystemWallpaper/NativeWallpaperSelection.hpp"

#include <algorithm>

#include "WallpaperCore/SystemWallpaper/NativeDesktopConfiguration.hpp"
#include "WallpaperCore/SystemWallpaper/WallpaperStoreCompatibility.hpp"

namespace vividra::NativeWallpaperSelection {

namespace plist = platform::plist;

namespace {

// Every refusal throws the same unsupportedStore Failure; being noreturn lets callers end an if
// with it and need no else.
[[noreturn]] void refuse() { throw Failure::unsupportedStore(); }

// What a rewrite writes into the chosen surface of a record.
plist::Dictionary surfaceEntry(std::string_view choice, plist::Date date) {
    // The configuration is stored as data holding the choice's bytes, the only form matches()
    // accepts; a text configuration would not read back as a match.
    const plist::Dictionary choiceEntry{
        {"Provider", std::string(NativeDesktopSelection::provider)},
        {"Configuration", plist::Data{{choice.begin(), choice.end()}}},
        {"Files", plist::Array{}},
    };
    const plist::Dictionary content{
        {"Choices", plist::Array{choiceEntry}},
        {"Shuffle", std::string(WallpaperStoreSchema::nullPlaceholder)},
        {"EncodedOptionValues", plist::Dictionary{{"values", plist::Dictionary{}}}},
    };
    // LastSet and LastUse both take the one given date.
    return plist::Dictionary{{"Content", content}, {"LastSet", date}, {"LastUse", date}};
}

// A record rewritten: a linked record split into its two surfaces, the chosen one replaced.
plist::Dictionary update(plist::Dictionary record, Surface surface, const plist::Dictionary& entry) {
    // An unknown Type is refused rather than rewritten; a missing Type is accepted and is set
    // below.
    if (const std::string* type = plist::find<std::string>(record, "Type");
        type != nullptr && !WallpaperStoreSchema::knownRecordTypes().contains(*type)) {
        refuse();
    }
    if (const plist::Dictionary* linked = plist::find<plist::Dictionary>(record, "Linked")) {
        // The linked entry is copied out first because the pointer refers into the record, which
        // is then changed and has "Linked" erased. The other surface then keeps showing what the
        // linked entry showed.
        const plist::Dictionary both = *linked;
        record["Desktop"] = both;
        record["Idle"] = both;
        record.erase("Linked");
    }
    // A record with neither surface is refused, so a rewrite never builds one from an empty
    // record.
    if (plist::find<plist::Dictionary>(record, "Desktop") == nullptr &&
        plist::find<plist::Dictionary>(record, "Idle") == nullptr) {
        refuse();
    }
    // The Type becomes "individual" because the two surfaces are now stored separately.
    record["Type"] = std::string("individual");
    // Only the chosen surface's key ("Desktop" or "Idle") is replaced; the other is left as it
    // was.
    record[std::string(rawValue(surface))] = entry;
    return record;
}

// The dictionary of display records under `key` (empty when missing); refuses any other value.
plist::Dictionary displayRecords(const plist::Dictionary& owner, std::string_view key) {
    const auto it = owner.find(key);
    // A missing key gives no records, while a present value that is not a dictionary of
    // dictionaries refuses, so later code can dereference each record as a dictionary.
    if (it == owner.end()) return {};
    const plist::Dictionary* records = it->second.as<plist::Dictionary>();
    if (records == nullptr || !plist::isDictionaryOfDictionaries(*records)) refuse();
    return *records;
}

}  // namespace

plist::Dictionary applying(const plist::Dictionary& store, Surface surface, std::string_view choice,
                           const std::set<std::string>& targets, const std::set<std::string>& connected,
                           bool allDisplays, plist::Date date) {
    // Preconditions: targets must be non-empty and within connected, choice and store non-empty,
    // and with allDisplays the targets must equal connected. Example: connected {A,B} with targets
    // {A} and allDisplays refuses.
    if (targets.empty() || choice.empty() || store.empty()) refuse();
    if (!std::includes(connected.begin(), connected.end(), targets.begin(), targets.end())) refuse();
    if (allDisplays && targets != connected) refuse();
    const plist::Dictionary* systemDefault = plist::find<plist::Dictionary>(store, "SystemDefault");
    // SystemDefault is required because it is the template whenever there is no
    // AllSpacesAndDisplays record.
    if (systemDefault == nullptr) refuse();

    const plist::Dictionary entry = surfaceEntry(choice, date);
    const auto rewrite = [&](const plist::Dictionary& record) { return update(record, surface, entry); };

    plist::Dictionary result = store;
    std::optional<plist::Dictionary> all;
    // AllSpacesAndDisplays may be a dictionary, the null placeholder text or absent; any other
    // value refuses.
    if (const auto it = store.find("AllSpacesAndDisplays"); it != store.end()) {
        if (const plist::Dictionary* record = it->second.as<plist::Dictionary>()) {
            all = *record;
        } else if (const std::string* text = it->second.as<std::string>();
                   text == nullptr || *text != WallpaperStoreSchema::nullPlaceholder) {
            refuse();
        }
    }
    // The template for targets that have no display record yet.
    const plist::Dictionary& templateRecord = all ? *all : *systemDefault;
    plist::Dictionary displays = displayRecords(store, "Displays");

    std::set<std::string> work = targets;
    // For all displays, the system-wide records are rewritten and every existing display record
    // joins the work list, so displays that are not connected change too.
    if (allDisplays) {
        result["SystemDefault"] = rewrite(*systemDefault);
        if (all) result["AllSpacesAndDisplays"] = rewrite(*all);
        for (const auto& [key, record] : displays) work.insert(key);
    } else if (all) {
        result["AllSpacesAndDisplays"] = std::string(WallpaperStoreSchema::nullPlaceholder);
        result["SystemDefault"] = *all;
        for (const std::string& key : connected) displays[key] = *all;
        for (auto& [key, record] : displays) record = *all;
    }
    for (const std::string& key : work) {
        const auto it = displays.find(key);
        // Each work key is rewritten from its current record, else from the template; the
        // dereference relies on displayRecords() having checked every record.
        const plist::Dictionary current = it != displays.end() ? *it->second.as<plist::Dictionary>() : templateRecord;
        displays[key] = rewrite(current);
    }
    result["Displays"] = std::move(displays);

    plist::Dictionary spaces = displayRecords(store, "Spaces");
    // Each space follows the same rules as the top level: its Default is rewritten only for all
    // displays, and a system-wide record is pushed into it only for some.
    for (auto& [key, value] : spaces) {
        plist::Dictionary& space = *value.as<plist::Dictionary>();
        if (allDisplays) {
            if (const plist::Dictionary* defaultRecord = plist::find<plist::Dictionary>(space, "Default")) {
                space["Default"] = rewrite(*defaultRecord);
            }
        }
        // A Default that is present but not a dictionary refuses. With allDisplays it is skipped
        // by the rewrite above and still reaches this check.
        if (const auto it = space.find("Default"); it != space.end() && !it->second.is<plist::Dictionary>()) refuse();
        plist::Dictionary records = displayRecords(space, "Displays");
        if (!allDisplays && all) {
            space["Default"] = *all;
            for (const std::string& display : connected) records[display] = *all;
            for (auto& [display, record] : records) record = *all;
        }
        for (auto& [display, record] : records) {
            // Only display records already in the space, or added above, are rewritten; a target
            // without a record in a space is not added to it.
            if (allDisplays || targets.contains(display)) record = rewrite(*record.as<plist::Dictionary>());
        }
        space["Displays"] = std::move(records);
    }
    result["Spaces"] = std::move(spaces);
    return result;
}

bool matches(const plist::Dictionary* record, Surface surface, std::string_view choice) {
    if (record == nullptr) return false;
    const plist::Dictionary* entry = plist::find<plist::Dictionary>(*record, rawValue(surface));
    // The surface's own entry comes first, and "Linked" serves as the fallback for either surface.
    if (entry == nullptr) entry = plist::find<plist::Dictionary>(*record, "Linked");
    if (entry == nullptr) return false;
    const plist::Dictionary* content = plist::find<plist::Dictionary>(*entry, "Content");
    if (content == nullptr) return false;
    const plist::Array* choices = plist::find<plist::Array>(*content, "Choices");
    if (choices == nullptr ||
        !std::all_of(choices->begin(), choices->end(), [](const plist::Value& c) { return c.is<plist::Dictionary>(); })) {
        return false;
    }
    return std::any_of(choices->begin(), choices->end(), [&](const plist::Value& value) {
        const plist::Dictionary& candidate = *value.as<plist::Dictionary>();
        const std::string* provider = plist::find<std::string>(candidate, "Provider");
        const plist::Data* configuration = plist::find<plist::Data>(candidate, "Configuration");
        // Bytes compared as they stand: only valid UTF-8 can equal the choice's bytes.
        return provider != nullptr && *provider == NativeDesktopSelection::provider && configuration != nullptr &&
               std::equal(configuration->bytes.begin(), configuration->bytes.end(), choice.begin(), choice.end(),
                          [](std::uint8_t a, char b) { return a == static_cast<unsigned char>(b); });
    });
}

bool showsOnAll(const plist::Dictionary& store, const std::set<std::string>& targets, Surface surface,
                std::string_view choice) {
    const plist::Dictionary* displays = plist::findDictionaryOfDictionaries(store, "Displays");
    const plist::Dictionary* fallback = plist::find<plist::Dictionary>(store, "AllSpacesAndDisplays");
    // The fallback is chosen once: AllSpacesAndDisplays when it is a dictionary (a placeholder
    // text skips to SystemDefault).
    if (fallback == nullptr) fallback = plist::find<plist::Dictionary>(store, "SystemDefault");
    // An empty targets set gives true.
    return std::all_of(targets.begin(), targets.end(), [&](const std::string& display) {
        const plist::Dictionary* record = fallback;
        if (displays != nullptr) {
            // A display that has its own record is judged by that record alone; the fallback is
            // not consulted even when that record does not match.
            if (const auto it = displays->find(display); it != displays->end()) record = it->second.as<plist::Dictionary>();
        }
        return matches(record, surface, choice);
    });
}

}  // namespace vividra::NativeWallpaperSelection
