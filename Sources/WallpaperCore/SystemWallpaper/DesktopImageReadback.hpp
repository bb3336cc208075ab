#pragma once
// The system's desktop picture, as the application reads it back: the file of the
// system's default picture and whether a reported picture is the one just written.
// Pure functions; the callers ask the desktop for its pictures.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vividra::DesktopImageReadback {

// The desktop's own default background: Debian's "desktop-background" alternative,
// installed with the desktop themes (absent on a machine without them).
inline constexpr std::string_view systemDefaultPath = "/usr/share/images/desktop-base/desktop-background";

// The default picture when `fileExists(systemDefaultPath)` says it is there; none otherwise.
// The default predicate asks the file system.
std::optional<std::filesystem::path> systemDefault(
    const std::function<bool(const std::string&)>& fileExists = {});

// Whether the picture the desktop reports (none: it reported nothing) is `written`: equal
// after both are standardized (made absolute, "." and ".." resolved), links not followed.
bool reflectsWrite(const std::filesystem::path& written, const std::optional<std::filesystem::path>& readBack);

}  // namespace vividra::DesktopImageReadback
