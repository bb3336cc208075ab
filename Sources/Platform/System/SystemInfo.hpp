#pragma once
// What the running system says about itself: its version, the user and the machine's model.

#include <filesystem>
#include <string>
#include <string_view>

namespace vividra::platform::systemInfo {

// The system's version as "major.minor.patch": the leading numbers of the kernel
// release (uname), so "6.1.0-18-amd64" gives "6.1.0" and "6.8" gives "6.8.0".
std::string operatingSystemVersion();
// The same rule over a release text; numbers that are missing or do not fit are 0.
std::string versionFromRelease(std::string_view release);

// The version of the stand-in system wallpaper platform, "major.minor.patch": the
// application's user-defaults value "WallpaperPlatformVersion" (domain
// "vov.azizid.Adarevo", a text read by versionFromRelease), else `defaultWallpaperPlatformVersion`,
// which lies below the first version with the system wallpaper path, so that a normal
// Linux desktop uses the application's own renderer. Read on every call.
inline constexpr std::string_view defaultWallpaperPlatformVersion = "15.0.0";
std::string wallpaperPlatformVersion();

// The current user's short (login) name from the password entry; the user id in
// decimal when there is no entry.
std::string userName();

// The machine's model identifier: the firmware's product name (DMI), else the
// device-tree model; "unknown" when neither holds printable ASCII text. `root` is the
// folder that holds "sys" and "proc".
std::string hardwareModel(const std::filesystem::path& root = "/");

// The system as a person names it: os-release's PRETTY_NAME (from "etc/os-release", else
// "usr/lib/os-release" under `root`), ", Linux " and the kernel release, as in
// "Debian GNU/Linux 12 (bookworm), Linux 6.1.0-18-amd64"; "Linux <release>" without a
// pretty name.
std::string operatingSystemDescription(const std::filesystem::path& root = "/");
// The same from the text of an os-release file and a kernel release.
std::string describeOperatingSystem(std::string_view osRelease, std::string_view kernelRelease);

}  // namespace vividra::platform::systemInfo
