// The symbol table: symbol names to glyphs of the Material Icons font.
#include "WallpaperCore/Support/SymbolTable.hpp"

#include <algorithm>
#include <array>

namespace vividra {
namespace {

// Kept in ascending byte order of `name`, because codePoint finds entries by binary search;
// std::to_array takes the size from the list, so a new entry only has to go in at its sorted
// place. Several names may share one glyph, as "lock.fill" and "lock.desktopcomputer" both give
// 0xE897.
constexpr std::array table = std::to_array<symbolTable::Entry>({
    {"4k.tv", "4k", 0xE072},
    {"arrow.down.circle", "download_for_offline", 0xF000},
    {"arrow.down.circle.fill", "download_for_offline", 0xF000},
    {"arrow.triangle.2.circlepath", "sync", 0xE627},
    {"arrow.up.right", "north_east", 0xF1E1},
    {"atom", "science", 0xEA4B},
    {"battery.25percent", "battery_2_bar", 0xEBE0},
    {"building.2.fill", "location_city", 0xE7F1},
    {"building.columns.fill", "account_balance", 0xE84F},
    {"car.fill", "directions_car", 0xE531},
    {"cat.fill", "pets", 0xE91D},
    {"checkmark.circle", "check_circle_outline", 0xE92D},
    {"checkmark.circle.fill", "check_circle", 0xE86C},
    {"chevron.down", "expand_more", 0xE5CF},
    {"chevron.left", "chevron_left", 0xE5CB},
    {"chevron.right", "chevron_right", 0xE5CC},
    {"chevron.up", "expand_less", 0xE5CE},
    {"circle.lefthalf.filled", "contrast", 0xEB37},
    {"clock", "schedule", 0xE8B5},
    {"clock.arrow.circlepath", "history", 0xE889},
    {"desktopcomputer", "desktop_mac", 0xE30B},
    {"display", "monitor", 0xEF5B},
    {"doc", "description", 0xE873},
    {"doc.text.magnifyingglass", "manage_search", 0xF02F},
    {"ellipsis.circle", "more_horiz", 0xE5D3},
    {"exclamationmark.triangle", "warning", 0xE002},
    {"externaldrive.badge.minus", "eject", 0xE8FB},
    {"externaldrive.fill", "storage", 0xE1DB},
    {"folder", "folder", 0xE2C7},
    {"gamecontroller.fill", "sports_esports", 0xEA28},
    {"gearshape.fill", "settings", 0xE8B8},
    {"hand.raised.fill", "pan_tool", 0xE925},
    {"hare", "speed", 0xE9E4},
    {"heart", "favorite_border", 0xE87E},
    {"heart.fill", "favorite", 0xE87D},
    {"info.circle", "info_outline", 0xE88F},
    {"leaf.fill", "eco", 0xEA35},
    {"lock.desktopcomputer", "lock", 0xE897},
    {"lock.fill", "lock", 0xE897},
    {"lock.laptopcomputer", "laptop", 0xE31E},
    {"macwindow.on.rectangle", "web_asset", 0xE069},
    {"magnifyingglass", "search", 0xE8B6},
    {"memorychip", "memory", 0xE322},
    {"menubar.rectangle", "web_asset", 0xE069},
    {"moon.fill", "dark_mode", 0xE51C},
    {"photo", "photo", 0xE410},
    {"photo.on.rectangle", "photo_library", 0xE413},
    {"photo.on.rectangle.angled", "collections", 0xE3B6},
    {"play.fill", "play_arrow", 0xE037},
    {"play.rectangle.on.rectangle", "slideshow", 0xE41B},
    {"plus", "add", 0xE145},
    {"plus.circle", "add_circle_outline", 0xE148},
    {"plus.circle.fill", "add_circle", 0xE147},
    {"power", "power_settings_new", 0xE8AC},
    {"rectangle.split.3x1", "view_column", 0xE8EC},
    {"sparkles", "auto_awesome", 0xE65F},
    {"speaker.slash", "volume_off", 0xE04F},
    {"speaker.wave.2", "volume_up", 0xE050},
    {"speedometer", "speed", 0xE9E4},
    {"square.and.arrow.up", "ios_share", 0xE6B8},
    {"stop.fill", "stop", 0xE047},
    {"sun.max.fill", "wb_sunny", 0xE430},
    {"switch.2", "toggle_on", 0xE9F6},
    {"tortoise", "slow_motion_video", 0xE068},
    {"trash", "delete", 0xE872},
    {"wand.and.stars", "auto_fix_high", 0xE663},
    {"waveform.path.ecg", "monitor_heart", 0xEAA2},
    {"xmark", "close", 0xE5CD},
    {"xmark.circle.fill", "cancel", 0xE5C9},});

// Fails the build when an insertion breaks the order. The comparison is std::string_view's, byte
// by byte, so "4k.tv" sorts first ('4' is below 'a') and "arrow.down.circle" comes before
// "arrow.down.circle.fill" because it is its prefix.
static_assert(std::ranges::is_sorted(table, {}, &symbolTable::Entry::name));

}  // namespace

// The span views the static table, so a caller may keep it for the whole run of the program.
std::span<const symbolTable::Entry> symbolTable::entries() {
    return table;
}

std::optional<char32_t> symbolTable::codePoint(std::string_view name) {
    // Binary search for the first entry whose name is not below `name`: it lands on the match if
    // there is one, else on the next name or the end. For "heart.fil" it lands on "heart.fill",
    // whose name differs, so the result is none.
    const auto found = std::ranges::lower_bound(table, name, {}, &Entry::name);
    // Both tests are needed: the end test covers names after "xmark.circle.fill", and the
    // comparison covers names that fall between entries, the empty name included.
    if (found == table.end() || found->name != name) return std::nullopt;
    return found->codePoint;
}

}  // namespace vividra
