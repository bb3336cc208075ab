// The resources the build lays into the bundle: readable documents that agree with one
// another, a catalogue that passes the catalogue rules and whose every digest matches
// its file, the Info.plist the application reads, and a model started on them that has
// every wallpaper's original at hand without the network.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "Platform/System/AppBundle.hpp"
#include "Skyloom/Model/ModelFixture.hpp"
#include "Skyloom/Views/Settings/SettingsFacts.hpp"
#include "Support/App/EventLoop.hpp"
#include "WallpaperCore/Catalog/MediaManifest.hpp"
#include "WallpaperCore/Delivery/MediaIntegrity.hpp"
#include "WallpaperCore/Records/BrowseDocuments.hpp"
#include "WallpaperCore/Support/Files.hpp"
#include "WallpaperCore/Support/Json.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vividra;

// The bundle path is fixed at build time, so these tests read the bundle the build produced, not a
// copy.
const fs::path bundle = VIVIDRA_BUNDLE_DIR;
const fs::path resources = bundle / "Contents" / "Resources";

// This checks the shipped manifest against the shipped catalogue, the seed videos and the posters,
// comparing every digest with its file on disk.
TEST(ShippedResources, CatalogueDocumentPassesTheRulesAndEveryDigestMatchesItsFile) {
    const MediaManifest manifest = MediaManifest::fromJson(json::parse(files::read(resources / "media-manifest.json")));
    // validate is given no earlier manifest, so the document is checked on its own.
    EXPECT_NO_THROW(manifest.validate(std::nullopt));
    EXPECT_EQ(manifest.schemaVersion, 2);
    EXPECT_GE(manifest.effectiveSequence(), 1) << "a shipped sequence of 0 would admit unsigned catalogues";

    const auto catalog = browse_documents::readCatalog(files::read(resources / "catalog.json"));
    // There must be at least ten wallpapers, and the manifest must have exactly one asset entry
    // for each of them.
    ASSERT_GE(catalog.size(), 10u);
    EXPECT_EQ(manifest.assets.size(), catalog.size());
    for (const Wallpaper& wallpaper : catalog) {
        const std::string id = std::to_string(wallpaper.key);
        ASSERT_TRUE(manifest.assets.contains(id)) << id;
        const auto& assets = manifest.assets.at(id);
        const fs::path seed = resources / "Seed" / (id + ".mp4");
        // Every wallpaper needs a seed video under Resources/Seed, named by its key, whose bytes
        // pass the manifest's integrity check.
        EXPECT_NO_THROW(MediaIntegrity::verify(seed, assets.original)) << seed;
        // The catalogue's file size must equal the manifest's byte count for the same original.
        EXPECT_EQ(wallpaper.fileSize, assets.original.bytes) << id;
        EXPECT_GT(wallpaper.durationSeconds, 0.0) << id;
        EXPECT_NO_THROW(MediaIntegrity::verify(resources / "Posters" / (id + ".webp"), assets.poster)) << id;
    }
}

// Every key or category that the browse documents name must exist in catalog.json and in the
// application's category table.
TEST(ShippedResources, BrowseDocumentsReadAndNameOnlyKnownWallpapers) {
    const auto catalog = browse_documents::readCatalog(files::read(resources / "catalog.json"));
    std::set<std::int64_t> keys;
    std::set<std::int64_t> categoriesUsed;
    for (const Wallpaper& wallpaper : catalog) {
        keys.insert(wallpaper.key);
        categoriesUsed.insert(wallpaper.categoryId);
    }
    const CategoryResponse categories = browse_documents::readCategories(files::read(resources / "categories.json"));
    EXPECT_GE(categories.categories.size(), 3u);
    for (const auto& category : categories.categories) {
        // Each category names a wallpaper in the catalogue, and at least one wallpaper must use
        // it.
        EXPECT_TRUE(keys.contains(category.wallpaperKey)) << category.categoryName;
        EXPECT_TRUE(categoriesUsed.contains(category.id)) << category.categoryName;
        // The cards and the hero name a category from the application's own table.
        const auto named = Wallpaper::categoryNames().find(category.id);
        ASSERT_NE(named, Wallpaper::categoryNames().end()) << category.categoryName;
        // A category's name in the document must equal the application's own name for its id.
        EXPECT_EQ(named->second, category.categoryName) << category.id;
    }
    for (const Wallpaper& wallpaper : catalog)
        EXPECT_TRUE(Wallpaper::categoryNames().contains(wallpaper.categoryId)) << wallpaper.title;
    const HomeResponse home = browse_documents::readHome(files::read(resources / "home.json"));
    // Each of the three home sections must hold at least one wallpaper, and every wallpaper it
    // lists must be in the catalogue.
    for (const HomeSection* section : {&home.heroCarousel, &home.trending, &home.editorsPick}) {
        EXPECT_FALSE(section->data.empty());
        for (const Wallpaper& wallpaper : section->data) EXPECT_TRUE(keys.contains(wallpaper.key)) << wallpaper.key;
    }
    for (const char* name : {"related.json", "search-snapshots.json"}) {
        const Json document = json::parse(files::read(resources / name));
        ASSERT_TRUE(document.is_object()) << name;
        // Both documents map keys to arrays of id strings; std::stoll throws on an id that is not
        // a number, which fails the test.
        for (const auto& [from, ids] : document.items())
            for (const auto& id : ids) EXPECT_TRUE(keys.contains(std::stoll(id.get<std::string>()))) << name;
    }
    // The explore page's header poster.
    EXPECT_TRUE(fs::is_regular_file(resources / "Posters" / "838876716275324.webp"));
    EXPECT_TRUE(fs::is_regular_file(resources / "logo.png"));
    EXPECT_TRUE(fs::is_regular_file(resources / "logo-menu.png"));
    // The settings window's header icon, made from the logo.
    EXPECT_EQ(SettingsFacts::loadableIcon(resources), resources / "AppIcon.icns");
}

TEST(ShippedResources, TheBundleNamesItselfAndItsBuildKind) {
    const platform::AppBundle app = platform::AppBundle::at(bundle);
    EXPECT_EQ(app.identifier(), "vov.azizid.Adarevo");
    // The shipped Info.plist must set both build-kind flags to false and carry both version
    // strings, and the executable must exist under Contents/MacOS.
    EXPECT_EQ(app.infoValue("SkyloomPreviewMode"), std::optional<Json>(false));
    EXPECT_EQ(app.infoValue("SkyloomOnDemand"), std::optional<Json>(false));
    EXPECT_TRUE(app.infoText("CFBundleShortVersionString").has_value());
    EXPECT_TRUE(app.infoText("CFBundleVersion").has_value());
    EXPECT_TRUE(fs::is_regular_file(bundle / "Contents" / "MacOS" / "Vividra"));
}

TEST(ShippedResources, AModelStartedOnThemIsReadyAndHasEveryOriginalOffline) {
    test::ModelFixture fixture;
    // The model reads the bundle's resources but writes into the fixture's scratch data directory,
    // and settled waits until its start-up has finished.
    const auto model = test::ModelFixture::settled(
        std::make_unique<AppModel>(resources, fixture.data.path(), fixture.environment()));
    EXPECT_TRUE(model->isReady());
    EXPECT_FALSE(model->message()) << model->message()->title << ": " << model->message()->detail;
    ASSERT_FALSE(model->catalog().empty());
    for (const Wallpaper& wallpaper : model->catalog()) {
        // Each original must resolve to its own seed file in the bundle.
        const fs::path original = test::await(model->media().resolve(wallpaper, false));
        EXPECT_EQ(original, resources / "Seed" / (wallpaper.id() + ".mp4")) << wallpaper.title;
    }
    // If no Downloads folder appears, nothing went to the network.
    EXPECT_FALSE(fs::exists(fixture.data / "Downloads")) << "something was downloaded";
}

}  // namespace
