/*
 * Checks how the user agent is built from a bundle's Info.plist: the short version string follows
 * "Vividra/". A version that is empty, not a string or absent, or a bundle with no plist at all,
 * gives "Vividra/unbundled". The argument-free form is computed once and then kept.
 */
#include <string>

#include <gtest/gtest.h>

#include "Platform/System/AppBundle.hpp"
#include "Support/TempDir.hpp"
#include "WallpaperCore/Persistence/AppIdentity.hpp"

using namespace vividra;
using platform::AppBundle;

namespace {

// Wraps the given entries in a minimal XML property-list dictionary.
std::string infoPlist(const std::string& entries) {
    return R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)" + entries + "</dict></plist>";
}

TEST(AppIdentity, UserAgentNamesTheBundlesShortVersion) {
    EXPECT_EQ(AppIdentity::userAgent(AppBundle::at(test::fixture("Bundle/Vividra.app"))), "Vividra/2.1");
    EXPECT_EQ(AppIdentity::userAgent(AppBundle::at(test::fixture("Bundle/Binary.app"))), "Vividra/3.0.1");
}

TEST(AppIdentity, UserAgentIsUnbundledWithoutAUsableVersionText) {
    test::TempDir dir;
    dir.write("Empty.app/Contents/Info.plist",
              infoPlist("<key>CFBundleShortVersionString</key><string></string>"));
    dir.write("Number.app/Contents/Info.plist",
              infoPlist("<key>CFBundleShortVersionString</key><integer>2</integer>"));
    dir.write("Missing.app/Contents/Info.plist", infoPlist("<key>CFBundleVersion</key><string>9</string>"));
    for (const char* name : {"Empty.app", "Number.app", "Missing.app", "NoPlist.app"}) {
        EXPECT_EQ(AppIdentity::userAgent(AppBundle::at(dir / name)), "Vividra/unbundled") << name;
    }

    // This test program runs outside any bundle; the value is fixed once computed.
    const std::string& first = AppIdentity::userAgent();
    EXPECT_EQ(first, "Vividra/unbundled");
    // The same address on a second call shows that the argument-free overload returns a reference
    // to one stored string.
    EXPECT_EQ(&AppIdentity::userAgent(), &first);
}

}  // namespace
