#include "WallpaperCore/Persistence/StateEncoder.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "WallpaperCore/Support/Json.hpp"

namespace vividra {

namespace {

// The fields kept as text between encodings.
const StateChanges keptFields{StateField::favorites, StateField::history, StateField::imports, StateField::playlists,
                              StateField::favoriteHistory};

// One member of the top-level object, "  \"key\": " followed by its value, as the pretty
// writer puts it.
void appendMember(std::string& out, std::string_view key) {
    out += "  \"";
    out += key;
    out += "\": ";
}

}  // namespace

template <typename Value>
const StateEncoder::Part<Value>& StateEncoder::refresh(Part<Value>& part, const Value& current, StateField field,
                                                       const PersistentState& state, StateChanges changed) {
    const bool trusted = part.current && !changed.contains(field);
    part.current = false;
    if (trusted || (part.value && *part.value == current)) {
        part.current = true;
        return part;
    }
    // The record writes the field itself, so its key and form are the record's own.
    const Json alone = state.toJson(StateChanges::all().without({field}));
    const auto member = alone.begin();
    std::string text;
    json::appendPretty(*member, 1, text);
    part.key = member.key();
    part.text = std::move(text);
    part.value = current;
    part.current = true;
    return part;
}

const std::string& StateEncoder::encode(const PersistentState& state, StateChanges changed) {
    using Kept = std::pair<std::string_view, const std::string*>;
    const auto keep = [](const auto& part) { return Kept{part.key, &part.text}; };
    std::array<Kept, 5> kept;
    try {
        kept = {
            keep(refresh(favorites_, state.favorites, StateField::favorites, state, changed)),
            keep(refresh(history_, state.history, StateField::history, state, changed)),
            keep(refresh(imports_, state.imports, StateField::imports, state, changed)),
            keep(refresh(playlists_, state.playlists, StateField::playlists, state, changed)),
            keep(refresh(favoriteHistory_, state.favoriteHistory, StateField::favoriteHistory, state, changed)),
        };
    } catch (...) {
        // The lists this call did not reach may differ from what they hold.
        favorites_.current = history_.current = imports_.current = playlists_.current = favoriteHistory_.current =
            false;
        throw;
    }
    std::ranges::sort(kept, {}, &Kept::first);

    // The rest is short: encoded each time and merged with the kept lists in key order,
    // the order of the record's JSON object.
    const Json rest = state.toJson(keptFields);
    text_.clear();
    text_ += "{\n";
    auto next = kept.begin();
    bool first = true;
    const auto separate = [&] {
        if (!first) text_ += ",\n";
        first = false;
    };
    for (auto member = rest.begin(); member != rest.end(); ++member) {
        for (; next != kept.end() && next->first < member.key(); ++next) {
            separate();
            appendMember(text_, next->first);
            text_ += *next->second;
        }
        separate();
        appendMember(text_, member.key());
        json::appendPretty(*member, 1, text_);
    }
    for (; next != kept.end(); ++next) {
        separate();
        appendMember(text_, next->first);
        text_ += *next->second;
    }
    text_ += "\n}";
    return text_;
}

}  // namespace vividra
