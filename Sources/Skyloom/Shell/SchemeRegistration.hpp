#pragma once
// The application's desktop entry, which names it as the handler of its URL schemes
// "vividra" and "skyloom": the bundle carries the entry, and a normal launch installs it
// in the user's applications folder, running the executable it was started as, and
// refreshes that folder's MIME cache, through which the desktop finds scheme handlers.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/System/Processes.hpp"

namespace vividra::schemeRegistration {

// "vov.azizid.Adarevo.desktop": the entry's file name in the bundle's resources and in
// the applications folder.
inline constexpr std::string_view entryName = "vov.azizid.Adarevo.desktop";

// The entry to install: `bundled` with its "Exec" line running `executable` (quoted and
// escaped as the desktop entry format asks) with the URLs to open ("%U").
std::string installedEntry(std::string_view bundled, const std::filesystem::path& executable);

// The user's applications folder: "applications" in $XDG_DATA_HOME (else ~/.local/share).
std::filesystem::path applicationsFolder();

// Installs the bundle's entry (`bundledEntry`) for `executable` in `applications` when the
// installed file differs (written atomically) and then starts the MIME cache refresh
// ("update-desktop-database <applications>") when that program is on the PATH; the
// refresh runs on by itself, and is returned so that a caller may wait for it. Nothing
// happens when the entry is already as it should be. Throws what reading or writing the
// files throws.
struct Installation {
    bool written = false;
    std::optional<platform::ChildProcess> refresh;
};
Installation install(const std::filesystem::path& bundledEntry, const std::filesystem::path& executable,
                     const std::filesystem::path& applications);

}  // namespace vividra::schemeRegistration
