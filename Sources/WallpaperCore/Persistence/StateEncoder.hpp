#pragma once
// The text of the user-state document, written again only in the parts that changed: the
// long lists keep the text they had at the last encoding while they stay equal.

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "WallpaperCore/Records/PersistentState.hpp"
#include "WallpaperCore/Records/StateChanges.hpp"

namespace vividra {

// Keeps a copy of each long list (favourites, the two recency lists, imports, playlists)
// with its encoded text; a list equal to its copy is not encoded again. The output is
// always the whole document, byte for byte json::writePretty(state.toJson()).
class StateEncoder final {
public:
    // The pretty, key-sorted text of `state`, valid until the next call. `changed` holds
    // every field that may differ from the state of the previous call; a list outside it
    // that the previous call had up to date is taken as it is, unread. Throws EncodeError
    // (a non-finite number, a text that is not UTF-8); a list that failed keeps its
    // earlier text and copy, and it and the lists after it are compared again next time,
    // so nothing stale is ever written.
    const std::string& encode(const PersistentState& state, StateChanges changed = StateChanges::all());

private:
    // One list: the value last encoded, its key and its text as a member of the document,
    // and whether the value is the one the state held at the previous call.
    template <typename Value>
    struct Part {
        std::optional<Value> value;
        std::string key;
        std::string text;
        bool current = false;
    };

    template <typename Value>
    const Part<Value>& refresh(Part<Value>& part, const Value& current, StateField field, const PersistentState& state,
                               StateChanges changed);

    Part<std::set<std::string>> favorites_;
    Part<std::vector<std::string>> history_;
    Part<std::vector<Wallpaper>> imports_;
    Part<std::vector<WallpaperPlaylist>> playlists_;
    Part<std::vector<std::string>> favoriteHistory_;
    std::string text_;
};

}  // namespace vividra
