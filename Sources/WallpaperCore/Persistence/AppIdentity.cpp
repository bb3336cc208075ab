/*
 * Builds the User-Agent from the bundle's short version; the main bundle's text is computed once
 * into a function-local static.
 */
#include "WallpaperCore/Persistence/AppIdentity.hpp"

namespace vividra::AppIdentity {

std::string userAgent(const platform::AppBundle& bundle) {
    const auto version = bundle.infoText("CFBundleShortVersionString");
    return version ? "Vividra/" + *version : "Vividra/unbundled";
}

const std::string& userAgent() {
    static const std::string text = userAgent(platform::AppBundle::main());
    return text;
}

}  // namespace vividra::AppIdentity
