/*
 * Builds the text that identifies the program to servers: the program's name, a slash and the
 * bundle's short version string, or the name with "unbundled" when that value is missing, is no
 * string or is empty. The main bundle's text is made on the first call and kept for the process.
 */
#include "WallpaperCore/AppIdentity.hpp"

namespace vividra::AppIdentity {

std::string userAgent(const platform::AppBundle& bundle) {
    const auto version = bundle.infoValue("CFBundleShortVersionString");
    if (version && version->is_string() && !version->get_ref<const std::string&>().empty()) {
        return "Vividra/" + version->get<std::string>();
    }
    return "Vividra/unbundled";
}

const std::string& userAgent() {
    static const std::string text = userAgent(platform::AppBundle::main());
    return text;
}

}  // namespace vividra::AppIdentity
