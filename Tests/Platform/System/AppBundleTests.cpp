/*
 * Tests AppBundle, which starts from a bundle folder or an executable path and derives the bundle
 * folder, executable, resource folder and Info.plist contents as JSON. Fixtures supply an XML and
 * a binary Info.plist, and broken or missing ones give an empty object and no identifier. An
 * executable counts as bundled only when it sits in Contents/MacOS below some further folder;
 * otherwise its own folder stands in for both the bundle and the resources.
 */
#include <filesystem>

#include <gtest/gtest.h>

#include "Platform/System/AppBundle.hpp"
#include "Support/TempDir.hpp"

using namespace vividra;
using namespace vividra::platform;
using Json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

TEST(AppBundle, ReadsTheXmlInfoPlistOfABundleFolder) {
    const fs::path folder = test::fixture("Bundle/Vividra.app");
    // at takes the bundle folder itself, not the executable inside it.
    const AppBundle bundle = AppBundle::at(folder);
    EXPECT_TRUE(bundle.isBundled());
    EXPECT_EQ(bundle.bundleFolder(), folder);
    EXPECT_EQ(bundle.executable(), folder / "Contents/MacOS/Vividra");
    EXPECT_EQ(bundle.resourceFolder(), folder / "Contents/Resources");
    EXPECT_EQ(bundle.identifier(), "vov.azizid.Adarevo");
    // infoValue gives each value as JSON, or nullopt for an absent key.
    EXPECT_EQ(bundle.infoValue("CFBundleShortVersionString"), Json("2.1"));
    EXPECT_EQ(bundle.infoValue("CFBundleVersion"), Json("214"));
    EXPECT_EQ(bundle.infoValue("SkyloomOnDemand"), Json(true));
    EXPECT_EQ(bundle.infoValue("SkyloomPreviewMode"), Json(false));
    EXPECT_EQ(bundle.infoValue("NoSuchKey"), std::nullopt);
}

TEST(AppBundle, ReadsABinaryInfoPlistAndLeavesOutKindsJsonDoesNotHold) {
    const AppBundle bundle = AppBundle::at(test::fixture("Bundle/Binary.app"));
    EXPECT_EQ(bundle.infoValue("CFBundleShortVersionString"), Json("3.0.1"));
    EXPECT_EQ(bundle.infoValue("Build"), Json(42));
    EXPECT_EQ(bundle.infoValue("Scale"), Json(1.5));
    EXPECT_EQ(bundle.infoValue("Flags"), Json::parse(R"([true, "two"])"));
    EXPECT_EQ(bundle.infoValue("Nested"), Json::parse(R"({"Key": "value"})"));
    // Data and dates have no JSON counterpart and read as absent, while integers, reals, arrays
    // and dictionaries convert.
    EXPECT_EQ(bundle.infoValue("Icon"), std::nullopt);      // data
    EXPECT_EQ(bundle.infoValue("Released"), std::nullopt);  // date
}

TEST(AppBundle, MissingOrBrokenInfoPlistGivesNoValues) {
    test::TempDir dir;
    dir.write("Broken.app/Contents/Info.plist", "<plist><dict><key>CFBundleShortVersionString</key>");
    dir.write("Array.app/Contents/Info.plist",
              R"(<?xml version="1.0"?><plist version="1.0"><array><string>2.1</string></array></plist>)");
    dir.write("Binary.app/Contents/Info.plist", "bplist00 truncated");
    fs::create_directories(dir / "Empty.app/Contents");
    // All four still count as bundles because the folder layout decides that; only the info is
    // empty.
    for (const char* name : {"Broken.app", "Array.app", "Binary.app", "Empty.app"}) {
        const AppBundle bundle = AppBundle::at(dir / name);
        EXPECT_TRUE(bundle.isBundled()) << name;
        EXPECT_EQ(bundle.info(), Json::object()) << name;
        EXPECT_EQ(bundle.identifier(), std::nullopt) << name;
    }
}

TEST(AppBundle, AnExecutableIsBundledOnlyInsideContentsMacOS) {
    const AppBundle bundled = AppBundle::forExecutable("/opt/Vividra.app/Contents/MacOS/Vividra");
    EXPECT_TRUE(bundled.isBundled());
    EXPECT_EQ(bundled.bundleFolder(), fs::path("/opt/Vividra.app"));
    EXPECT_EQ(bundled.resourceFolder(), fs::path("/opt/Vividra.app/Contents/Resources"));

    // The first path has no Contents/MacOS, the second lacks Contents, and in the third Contents
    // sits at the root with no bundle folder above it.
    for (const char* path : {"/opt/vividra/bin/Vividra", "/opt/Vividra.app/MacOS/Vividra", "/Contents/MacOS/Vividra"}) {
        const AppBundle loose = AppBundle::forExecutable(path);
        EXPECT_FALSE(loose.isBundled()) << path;
        EXPECT_EQ(loose.bundleFolder(), fs::path(path).parent_path()) << path;
        EXPECT_EQ(loose.resourceFolder(), fs::path(path).parent_path()) << path;
        EXPECT_EQ(loose.info(), Json::object()) << path;
    }

    // This test program lies in the build tree, outside any bundle.
    const AppBundle& main = AppBundle::main();
    EXPECT_FALSE(main.isBundled());
    // /proc/self/exe is the link to the running executable.
    EXPECT_EQ(main.executable().filename(), std::filesystem::read_symlink("/proc/self/exe").filename());
    EXPECT_EQ(main.identifier(), std::nullopt);
}

}  // namespace
