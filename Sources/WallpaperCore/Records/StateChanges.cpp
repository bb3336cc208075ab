// Which fields two states differ in.
#include "WallpaperCore/Records/StateChanges.hpp"

namespace vividra {

namespace {

// Each field owns one bit of a 32-bit word, chosen by its place in the enum: favorites (1) is
// 0b10, and hasSeenWelcome (15) is bit 15.
constexpr std::uint32_t bit(StateField field) { return std::uint32_t{1} << static_cast<unsigned>(field); }

}  // namespace

StateChanges::StateChanges(std::initializer_list<StateField> fields) {
    for (const StateField field : fields) bits_ |= bit(field);
}

StateChanges StateChanges::all() {
    StateChanges changes;
    // hasSeenWelcome is the last enumerator, so its bit times two minus one sets bits 0 to 15,
    // which is every field including nativeDesktopEnabled; a field added after hasSeenWelcome
    // would fall outside this mask.
    changes.bits_ = bit(StateField::hasSeenWelcome) * 2 - 1;
    return changes;
}

StateChanges StateChanges::between(const PersistentState& before, const PersistentState& after) {
    // Bound by position, so that a field added to the record without a line here does not
    // compile.
    const auto& [schemaVersion, favorites, history, imports, playlists, settings, assignments, previousDesktops,
                 automation, activePlaylist, favoriteHistory, hiddenHomeRails, homeRailOrder, telemetryCounters,
                 hasSeenWelcome] = before;
    StateChanges changes;
    // Sets the field's bit when the two values are unequal by their own ==; equal values leave the
    // set unchanged.
    const auto compare = [&changes](const auto& old, const auto& current, StateField field) {
        if (!(old == current)) changes.bits_ |= bit(field);
    };
    compare(schemaVersion, after.schemaVersion, StateField::schemaVersion);
    compare(favorites, after.favorites, StateField::favorites);
    compare(history, after.history, StateField::history);
    compare(imports, after.imports, StateField::imports);
    compare(playlists, after.playlists, StateField::playlists);
    // Settings go through the AppSettings overload so that a change of nativeDesktopEnabled also
    // sets its own bit.
    changes |= between(settings, after.settings);
    compare(assignments, after.assignments, StateField::assignments);
    compare(previousDesktops, after.previousDesktops, StateField::previousDesktops);
    compare(automation, after.automation, StateField::automation);
    compare(activePlaylist, after.activePlaylist, StateField::activePlaylist);
    compare(favoriteHistory, after.favoriteHistory, StateField::favoriteHistory);
    compare(hiddenHomeRails, after.hiddenHomeRails, StateField::hiddenHomeRails);
    compare(homeRailOrder, after.homeRailOrder, StateField::homeRailOrder);
    compare(telemetryCounters, after.telemetryCounters, StateField::telemetryCounters);
    compare(hasSeenWelcome, after.hasSeenWelcome, StateField::hasSeenWelcome);
    return changes;
}

StateChanges StateChanges::between(const AppSettings& before, const AppSettings& after) {
    if (before == after) return {};
    // The settings differ but nativeDesktopEnabled does not, so only settings is marked; otherwise
    // both are.
    if (before.nativeDesktopEnabled == after.nativeDesktopEnabled) return {StateField::settings};
    return {StateField::settings, StateField::nativeDesktopEnabled};
}

}  // namespace vividra
