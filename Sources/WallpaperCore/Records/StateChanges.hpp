#pragma once
// Which fields of the user state one assignment changed, so that what is derived from the
// state is derived again only when a field it reads changed.

#include <cstdint>
#include <initializer_list>

#include "WallpaperCore/Records/PersistentState.hpp"

namespace vividra {

// One field of PersistentState each, and `nativeDesktopEnabled`, the one setting that
// decides more than playback (which wallpapers count as shown): it changes together with
// `settings`.
enum class StateField : std::uint8_t {
    schemaVersion,
    favorites,
    history,
    imports,
    playlists,
    settings,
    nativeDesktopEnabled,
    assignments,
    previousDesktops,
    automation,
    activePlaylist,
    favoriteHistory,
    hiddenHomeRails,
    homeRailOrder,
    telemetryCounters,
    hasSeenWelcome,
};

// A set of fields. Two states differ exactly when the changes between them are not empty
// (each field compared with its own ==, as PersistentState's == does).
class StateChanges {
public:
    // No field.
    StateChanges() = default;
    StateChanges(std::initializer_list<StateField> fields);
    // Every field.
    static StateChanges all();
    // The fields whose values differ.
    static StateChanges between(const PersistentState& before, const PersistentState& after);
    // The same for two states that differ at most in their settings.
    static StateChanges between(const AppSettings& before, const AppSettings& after);

    bool any() const { return bits_ != 0; }
    // Whether any of `fields` is among these.
    bool touches(StateChanges fields) const { return (bits_ & fields.bits_) != 0; }
    bool contains(StateField field) const { return touches({field}); }
    // These fields but those of `other`.
    StateChanges without(StateChanges other) const {
        StateChanges rest;
        rest.bits_ = bits_ & ~other.bits_;
        return rest;
    }
    StateChanges& operator|=(StateChanges other) {
        bits_ |= other.bits_;
        return *this;
    }
    bool operator==(const StateChanges&) const = default;

private:
    std::uint32_t bits_ = 0;
};

}  // namespace vividra
