/*
 * Reads facts about the running system: the kernel release through uname, the current user's
 * password entry, firmware model files under a root folder, and os-release text. Parsing is kept
 * apart from reading, in versionFromRelease and describeOperatingSystem, so that it can run on
 * given text; the readers pass their results through these.
 */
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

// Reads up to three dot-separated numbers from the start. Example: "5.15rc2" gives 5 and 15 and
// stops at "rc2", so "5.15.0"; "99999999999.2" overflows the first number, which becomes 0, and
// gives "0.2.0".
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
    // The buffer holds the entry's strings; if getpwuid_r needs more space or finds no entry, the
    // decimal user id is returned.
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
    // A stored setting goes through the same parser, so "16" reads as "16.0.0".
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
    // NUL is trimmed like white space, so a NUL-terminated file reads as its text.
    const auto isPadding = [](char c) { return c == '\0' || c == ' ' || c == '\n' || c == '\t' || c == '\r'; };
    while (!text.empty() && isPadding(text.back())) text.pop_back();
    std::size_t start = 0;
    while (start < text.size() && isPadding(text[start])) ++start;
    text.erase(0, start);
    for (const char c : text) {
        // A single control or non-ASCII byte rejects the whole file, so the caller tries the next
        // source.
        if (c < 0x20 || c > 0x7E) return {};
    }
    return text;
}

}  // namespace

std::string hardwareModel(const std::filesystem::path& root) {
    // The sources are relative, so root / source stays under root; an absolute path would replace
    // root.
    for (const char* source : {"sys/class/dmi/id/product_name", "proc/device-tree/model"}) {
        if (std::string model = printableText(root / source); !model.empty()) return model;
    }
    return "unknown";
}

namespace {

// The value of `key` in os-release's shell-like "KEY=value" lines: quotes (single or
// double) around the value are dropped and a backslash keeps the character after it.
std::string osReleaseValue(std::string_view text, std::string_view key) {
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // The '=' check keeps a longer key with the same start, such as PRETTY_NAME_X, from
        // matching; the first matching line wins.
        if (!line.starts_with(key) || line.size() <= key.size() || line[key.size()] != '=') continue;
        line.remove_prefix(key.size() + 1);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
        std::string value;
        char quote = 0;
        if (!line.empty() && (line.front() == '"' || line.front() == '\'')) {
            quote = line.front();
            line.remove_prefix(1);
        }
        for (std::size_t index = 0; index < line.size(); ++index) {
            const char c = line[index];
            if (c == quote) break;
            // Inside single quotes a backslash is kept as written; elsewhere it keeps the next
            // character, so "a\"b" in double quotes gives a"b. A backslash at the very end stays,
            // and an unclosed quote runs to the end of the line.
            if (c == '\\' && quote != '\'' && index + 1 < line.size()) {
                value += line[++index];
                continue;
            }
            value += c;
        }
        return value;
    }
    return {};
}

}  // namespace

std::string describeOperatingSystem(std::string_view osRelease, std::string_view kernelRelease) {
    const std::string pretty = osReleaseValue(osRelease, "PRETTY_NAME");
    std::string text = pretty.empty() ? "Linux " : pretty + ", Linux ";
    text += kernelRelease;
    return text;
}

std::string operatingSystemDescription(const std::filesystem::path& root) {
    std::string osRelease;
    for (const char* source : {"etc/os-release", "usr/lib/os-release"}) {
        try {
            // The first file that reads wins; any failure moves on to the next, and if both fail
            // the text stays empty and the description has no pretty name.
            osRelease = files::read(root / source, 65'536);
            break;
        } catch (const std::exception&) {
        }
    }
    struct utsname name {};
    const std::string release = ::uname(&name) == 0 ? std::string(name.release) : std::string("unknown");
    return describeOperatingSystem(osRelease, release);
}

}  // namespace vividra::platform::systemInfo
