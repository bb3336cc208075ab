#pragma once
// Rewriting the system wallpaper store document so that the system shows one of the
// extension's choices on chosen displays (or all of them), for the desktop or the
// screen-saver surface. Works on a copy: a refusal leaves nothing half changed.

#include <array>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "Platform/PropertyList/PropertyList.hpp"
#include "WallpaperCore/Support/RawValue.hpp"

namespace vividra {

namespace NativeWallpaperSelection {

// The surface entry of a record that a rewrite replaces; the raw value is its key.
enum class Surface { desktop, screenSaver };

// The one refusal of a rewrite.
class Failure : public std::runtime_error {
public:
    enum class Kind { unsupportedStore };

    static Failure unsupportedStore() { return Failure(Kind::unsupportedStore); }
    Kind kind() const { return kind_; }

private:
    explicit Failure(Kind kind)
        : std::runtime_error("macOS wallpaper settings use an unsupported layout. Your existing selection was preserved."),
          kind_(kind) {}
    Kind kind_;
};

// The store with every record of the work list rewritten to hold, under `surface`, one
// choice of the extension whose configuration is the UTF-8 bytes of `choice`, dated
// `date`. `targets` must be connected displays; with `allDisplays` they must be all of
// them, and the system-wide records and every space are rewritten too. Throws Failure.
platform::plist::Dictionary applying(const platform::plist::Dictionary& store, Surface surface, std::string_view choice,
                                     const std::set<std::string>& targets, const std::set<std::string>& connected,
                                     bool allDisplays, platform::plist::Date date);

// Reading a rewrite back. Whether `record` (none: false) shows the extension's `choice`
// on `surface`: its entry under the surface's key, else its "Linked" entry, holds in
// "Content" a "Choices" list (a list with anything but dictionaries counts as empty)
// with a choice whose "Provider" is the extension's and whose "Configuration" is data
// holding exactly the UTF-8 bytes of `choice` (a text configuration does not count).
bool matches(const platform::plist::Dictionary* record, Surface surface, std::string_view choice);

// Whether the store shows `choice` on `surface` for every display of `targets`, each
// judged by its record in "Displays" (when that is a dictionary of dictionaries), else by
// the record "AllSpacesAndDisplays", else by "SystemDefault".
bool showsOnAll(const platform::plist::Dictionary& store, const std::set<std::string>& targets, Surface surface,
                std::string_view choice);

}  // namespace NativeWallpaperSelection

template <>
struct RawValues<NativeWallpaperSelection::Surface> {
    static constexpr std::array table{
        std::pair{NativeWallpaperSelection::Surface::desktop, std::string_view("Desktop")},
        std::pair{NativeWallpaperSelection::Surface::screenSaver, std::string_view("Idle")},
    };
};

}  // namespace vividra
