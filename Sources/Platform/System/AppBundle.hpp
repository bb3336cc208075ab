#pragma once
// The application bundle: the folder the build lays out like the platform's,
//
//     Vividra.app/Contents/Info.plist
//     Vividra.app/Contents/MacOS/Vividra        the executable
//     Vividra.app/Contents/Resources/           the resources
//
// and the values of its Info.plist (XML or binary property list, read with libplist).
// An executable that does not lie in "Contents/MacOS" of a bundle is unbundled: its
// bundle folder and resource folder are the executable's own folder and it has no
// Info.plist values.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vividra::platform {

class AppBundle {
public:
    // The bundle of the running executable, found once from /proc/self/exe.
    static const AppBundle& main();
    // The bundle around an executable: bundled when the executable lies in
    // "<bundle>/Contents/MacOS/". Reads the Info.plist when there is one.
    static AppBundle forExecutable(const std::filesystem::path& executable);
    // The bundle folder `bundle` (for example a fixture "Vividra.app"), whose executable
    // is "Contents/MacOS/Vividra".
    static AppBundle at(const std::filesystem::path& bundle);

    bool isBundled() const { return bundled_; }
    // The ".app" folder, or the executable's folder when unbundled.
    const std::filesystem::path& bundleFolder() const { return bundleFolder_; }
    const std::filesystem::path& executable() const { return executable_; }
    // "Contents/Resources" of the bundle, or the executable's folder when unbundled.
    std::filesystem::path resourceFolder() const;

    // The Info.plist value under `key`: texts, Booleans, integers, reals, arrays and
    // dictionaries as the JSON values of the same kind; dates, data and other kinds are
    // not represented (nullopt at the top, null inside an array or dictionary).
    // nullopt when there is no such key, no Info.plist, or one that does not parse.
    std::optional<nlohmann::json> infoValue(std::string_view key) const;
    // The Info.plist value under `key` when it is a non-empty text.
    std::optional<std::string> infoText(std::string_view key) const;
    // "CFBundleIdentifier" when it is a non-empty text.
    std::optional<std::string> identifier() const { return infoText("CFBundleIdentifier"); }

    // Every Info.plist value, as a JSON object (empty when there is none).
    const nlohmann::json& info() const { return info_; }

private:
    AppBundle(bool bundled, std::filesystem::path bundleFolder, std::filesystem::path executable);

    bool bundled_;
    std::filesystem::path bundleFolder_;
    std::filesystem::path executable_;
    nlohmann::json info_ = nlohmann::json::object();
};

// The dictionary of a property list (XML or binary) as a JSON object, with the
// conversions of AppBundle::infoValue; nullopt when the bytes are not a property list
// whose top is a dictionary.
std::optional<nlohmann::json> propertyListDictionary(std::string_view bytes);

}  // namespace vividra::platform
