#include "Platform/System/SystemInfo.hpp"

#include <array>
#include <charconv>
#include <cstdint>
#include <vector>

#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "Platform/FileSystem/Files.hpp"
#include "Platform/FileSystem/UserDefaults.hpp"

namespace vividra::platform::systemInfo {

std::string operatingSystemVersion() {
    struct utsname name {};
    if (::uname(&name) != 0) return versionFromRelease("");
    return versionFromRelease(name.release);
}

std::string versionFromRelease(std::string_view release) {
    std::array<std::uint32_t, 3> numbers{};
    std::string_view rest = release;
    for (std::size_t index = 0; index < numbers.size(); ++index) {
        std::uint32_t value = 0;
        const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
        if (end == rest.data()) break;  // no digits: this number and the later ones are 0
        numbers[index] = error == std::errc() ? value : 0;
        rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
        if (!rest.starts_with('.')) break;
        rest.remove_prefix(1);
    }
    return std::to_string(numbers[0]) + "." + std::to_string(numbers[1]) + "." + std::to_string(numbers[2]);
}

std::string userName() {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_name != nullptr && *found->pw_name != '\0') {
        return found->pw_name;
    }
    return std::to_string(::getuid());
}

std::string wallpaperPlatformVersion() {
    const JsonFileUserDefaults defaults(JsonFileUserDefaults::fileFor("vov.azizid.Adarevo"));
    const std::optional<std::string> setting = defaults.string("WallpaperPlatformVersion");
    return versionFromRelease(setting ? *setting : defaultWallpaperPlatformVersion);
}

namespace {

// The file's text without surrounding white space and NUL padding; empty when the file
// is missing or holds anything but printable ASCII.
std::string printableText(const std::filesystem::path& path) {
    std::string text;
    try {
        text = files::read(path);
    } catch (const std::filesystem::filesystem_error&) {
        return {};
    }
    // A model name is short; a longer file does not hold one.
    if (text.size() > 256) return {};
    const auto isPadding = [](char c) { return c == '\0' || c == ' ' || c == '\n' || c == '\t' || c == '\r'; };
    while (!text.empty() && isPadding(text.back())) text.pop_back();
    std::size_t start = 0;
    while (start < text.size() && isPadding(text[start])) ++start;
    text.erase(0, start);
    for (const char c : text) {
        if (c < 0x20 || c > 0x7E) return {};
    }
    return text;
}

}  // namespace

std::string hardwareModel(const std::filesystem::path& root) {
    for (const char* source : {"sys/class/dmi/id/product_name", "proc/device-tree/model"}) {
        if (std::string model = printableText(root / source); !model.empty()) return model;
    }
    return "unknown";
}

}  // namespace vividra::platform::systemInfo
