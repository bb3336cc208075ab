// The settings view-model builder over a library of generated clips: the items of each view
// model, their fixed values, and the conversion into the framework's class.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "SkyloomExtension/Logging/LogCount.hpp"
#include "SkyloomExtension/Playback/ShuffleFrequency.hpp"
#include "SkyloomExtension/Settings/SettingsFixture.hpp"

namespace vividra::extension::settingsTest {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

class SettingsBuilderTest : public SettingsFixture {
protected:
    // On a failed build, a failure is recorded and empty models are returned, so later checks fail
    // instead of dereferencing nothing.
    SettingsViewModels build() {
        const auto object = buildSettingsViewModelsXPC(sources());
        EXPECT_TRUE(object);
        return object ? readViewModels(*object) : SettingsViewModels{};
    }
    // The model must be present and hold a group; at() throws when the index is past the first
    // group's items.
    const SettingsItem& item(const std::optional<SettingsViewModel>& model, std::size_t index) {
        return model->groups.at(0).items.at(index);
    }
};

TEST_F(SettingsBuilderTest, AnEmptyLibraryOffersThePlaceholderAndTheDesktopItsManagedChoice) {
    const SettingsViewModels models = build();
    // An empty library gives the screen saver only the placeholder, while the desktop always gets
    // its managed choice.
    EXPECT_THAT(itemIDs(models.screenSaver), ElementsAre("add-video-placeholder"));
    EXPECT_THAT(itemIDs(models.desktop), ElementsAre("skyloom-desktop"));

    const SettingsItem& placeholder = item(models.screenSaver, 0);
    EXPECT_EQ(placeholder.localizedName, "Add Video…");
    EXPECT_EQ(placeholder.choice.localizedDescription, "Right-click to add a video");
    EXPECT_EQ(placeholder.contentBadge, ContentBadge::none);
    // The placeholder's tile is written into the documents folder and shown from there.
    EXPECT_EQ(std::get<Thumbnail::Image>(placeholder.thumbnail.value).url,
              kit::Url::fileURL((documents / "add-video-tile.png").string()));

    const SettingsItem& managed = item(models.desktop, 0);
    EXPECT_EQ(managed.localizedName, "Vividra Desktop");
    EXPECT_EQ(managed.choice.name, "Vividra Desktop");
    EXPECT_EQ(managed.choice.localizedDescription, "Keeps playing after Vividra quits. Choose wallpapers in Vividra.");
    // -1 places the managed choice ahead of the videos, which carry sortOrder 0.
    EXPECT_EQ(managed.sortOrder, -1);
    EXPECT_EQ(managed.contentBadge, ContentBadge::video);
    // The configuration holds the bytes of the item's own id, "skyloom-desktop", and no clip file
    // goes with it.
    EXPECT_EQ(managed.id.descriptor.configuration, kit::Bytes({'s', 'k', 'y', 'l', 'o', 'o', 'm', '-', 'd', 'e', 's',
                                                               'k', 't', 'o', 'p'}));
    EXPECT_TRUE(managed.id.descriptor.files.empty());

    // Both groups carry the same attributes and the shared menu.
    for (const auto* model : {&models.desktop, &models.screenSaver}) {
        ASSERT_EQ((*model)->groups.size(), 1u);
        const SettingsGroup& group = (*model)->groups[0];
        EXPECT_EQ(group.id.id, "video-wallpapers");
        EXPECT_EQ(group.localizedName, "Vividra — Video Wallpapers");
        EXPECT_EQ(group.sortOrder, -100);
        // sortID names the system's aerials group.
        EXPECT_EQ(group.sortID->id, "com.apple.wallpaper.aerials");
        EXPECT_EQ(group.shouldHideItemLabels, false);
        EXPECT_FALSE(group.allChoiceID);
        EXPECT_FALSE(group.thumbnail);
        ASSERT_EQ(group.contextMenu->items.size(), 2u);
        EXPECT_EQ(group.contextMenu->items[0].id.id, "add-video");
        EXPECT_EQ(group.contextMenu->items[0].localizedTitle, "Add Video…");
        EXPECT_EQ(group.contextMenu->items[1].id.id, "manage-library");
        EXPECT_EQ(group.contextMenu->items[1].localizedTitle, "Manage Library…");
        EXPECT_FALSE((*model)->isModificationDisabled);
    }
}

TEST_F(SettingsBuilderTest, VideosComeInLibraryOrderAndTwoOrMoreAddTheShuffleChoice) {
    // addVideo returns the generated id that then names the item and its folder.
    const std::string first = addVideo("First");
    EXPECT_THAT(itemIDs(build().screenSaver), ElementsAre(first));  // one video: no shuffle, no placeholder

    const std::string second = addVideo("Second");
    const SettingsViewModels models = build();
    // Items follow the library's order, and shuffle-all comes after the videos.
    EXPECT_THAT(itemIDs(models.screenSaver), ElementsAre(first, second, "shuffle-all"));

    const SettingsItem& video = item(models.screenSaver, 1);
    EXPECT_EQ(video.localizedName, "Second");
    EXPECT_EQ(video.choice.name, "Second");
    EXPECT_EQ(video.choice.identifier, second);
    EXPECT_EQ(video.choice.provider.rawValue, "vov.azizid.Adarevo.extension");
    EXPECT_EQ(video.choice.localizedDescription, "Animated video wallpaper");
    EXPECT_EQ(video.disposability, Disposability::removable);
    EXPECT_EQ(video.sortOrder, 0);
    EXPECT_THAT(video.id.descriptor.files, ElementsAre(kit::Url::fileURL((documents / "videos" / second / "clip.mp4").string())));
    // A video's configuration is its id's bytes, just as the managed choice's is.
    EXPECT_EQ(video.id.descriptor.configuration, kit::Bytes(second.begin(), second.end()));
    const kit::Url secondThumbnail = kit::Url::fileURL((documents / "videos" / second / "thumbnail.jpg").string());
    EXPECT_EQ(std::get<Thumbnail::Image>(video.thumbnail.value).url, secondThumbnail);

    const SettingsItem& shuffle = item(models.screenSaver, 2);
    EXPECT_EQ(shuffle.localizedName, "Shuffle All");
    EXPECT_EQ(shuffle.choice.localizedDescription, "Rotate through your video wallpapers");
    // 1000 places Shuffle All after every video, whose sortOrder is 0.
    EXPECT_EQ(shuffle.sortOrder, 1000);
    EXPECT_EQ(shuffle.disposability, Disposability::none);
    // The shuffle thumbnail takes one image per video, in library order.
    const auto& urls = std::get<Thumbnail::ShuffleImages>(shuffle.thumbnail.value).urls;
    ASSERT_EQ(urls.size(), 2u);
    EXPECT_EQ(urls[1], secondThumbnail);

    // The shuffle choice's picker: the seven frequencies in order, named as the picker shows them.
    ASSERT_EQ(shuffle.choice.options.size(), 1u);
    const MenuPickerOption& picker = shuffle.choice.options[0].picker;
    EXPECT_EQ(picker.id, "shuffleFrequency");
    EXPECT_EQ(picker.localizedLabel, "Change Video");
    EXPECT_EQ(picker.defaultValueID, "onWakeup");
    std::vector<std::string> ids;
    std::vector<std::string> names;
    for (const MenuPickerItemEnum& entry : picker.items) {
        const auto& pickerItem = std::get<MenuPickerItem>(entry.value);
        ids.push_back(pickerItem.id);
        names.push_back(pickerItem.localizedName);
        EXPECT_TRUE(pickerItem.isDownloaded);
    }
    EXPECT_THAT(ids, ElementsAre("onWakeup", "onLogin", "fiveMinutes", "fifteenMinutes", "thirtyMinutes", "oneHour",
                                 "oneDay"));
    EXPECT_THAT(names, ElementsAre("On Wake", "On Login", "Every 5 Minutes", "Every 15 Minutes", "Every 30 Minutes",
                                   "Every Hour", "Every Day"));
}

TEST_F(SettingsBuilderTest, VideosWithoutAThumbnailAreLeftOutOfEveryRule) {
    // The broken video has no thumbnail. It is neither an item nor counted toward the two needed
    // for shuffle, and it contributes no shuffle image.
    const std::string broken = addBrokenVideo("Broken");
    EXPECT_THAT(itemIDs(build().screenSaver), ElementsAre("add-video-placeholder"));

    const std::string first = addVideo("First");
    const std::string second = addVideo("Second");
    const SettingsViewModels models = build();
    EXPECT_THAT(itemIDs(models.screenSaver), ElementsAre(first, second, "shuffle-all"));
    // Two URLs, not three: the broken video's absent thumbnail is not added.
    EXPECT_EQ(std::get<Thumbnail::ShuffleImages>(item(models.screenSaver, 2).thumbnail.value).urls.size(), 2u);
}

TEST_F(SettingsBuilderTest, WithoutTheirTilesTheGroupsAreSentWithoutItems) {
    // Tiles cannot be written where the folder is a file.
    SettingsBuildSources withoutTiles = sources();
    // write returns the path of a plain file; using it as the documents folder makes every tile
    // write fail.
    withoutTiles.thumbnails.documents = folder.write("NotAFolder", "");
    const auto object = buildSettingsViewModelsXPC(withoutTiles);
    ASSERT_TRUE(object);
    const SettingsViewModels models = readViewModels(*object);
    ASSERT_EQ(models.screenSaver->groups.size(), 1u);
    // The build still succeeds, but each group is sent with no items at all.
    EXPECT_TRUE(models.screenSaver->groups[0].items.empty());
    ASSERT_EQ(models.desktop->groups.size(), 1u);
    EXPECT_TRUE(models.desktop->groups[0].items.empty());
}

TEST_F(SettingsBuilderTest, TheEmptyResponseHoldsADesktopWithoutGroups) {
    const auto object = makeEmptyGroupsResponse(sources());
    ASSERT_TRUE(object);
    const SettingsViewModels models = readViewModels(*object);
    ASSERT_TRUE(models.desktop);
    EXPECT_TRUE(models.desktop->groups.empty());
    EXPECT_FALSE(models.screenSaver);
}

TEST_F(SettingsBuilderTest, WithoutTheFrameworkClassNothingIsConverted) {
    SettingsBuildSources withoutClass = sources();
    withoutClass.lookUpClass = [](std::string_view) -> const kit::ClassInfo* { return nullptr; };
    EXPECT_EQ(buildSettingsViewModelsXPC(withoutClass), std::nullopt);
    EXPECT_EQ(makeEmptyGroupsResponse(withoutClass), std::nullopt);
    // Each of the two calls writes this line once.
    EXPECT_EQ(test::logCount(log, "]   [Remap] WallpaperSettingsViewModelsXPC class not found\n"), 2);
}

TEST_F(SettingsBuilderTest, AnArchiveWithoutTheTreeDecodesToNothingAfterItsErrorLine) {
    // A provider that is no UTF-8 fails the wrapper's writing: the framework's decoder finds no tree.
    SettingsBuildSources badProvider = sources();
    // The byte 0xFF is not valid UTF-8, so the wrapper cannot write the tree.
    badProvider.provider = "\xFF";
    EXPECT_EQ(buildSettingsViewModelsXPC(badProvider), std::nullopt);
    // The three lines trace the failure from the wrapper's write, to the framework's unarchiving
    // finding no tree, to the nil result.
    EXPECT_EQ(test::logCount(log, "]   [ShimXPC] encode error: "), 1);
    EXPECT_EQ(test::logCount(log, "]   [Remap] Unarchive error: The data couldn’t be read because it is missing.\n"), 1);
    EXPECT_EQ(test::logCount(log, "]   [Remap] Decoded result is nil\n"), 1);
}

TEST(SettingsBuilderSourcesTest, TheProviderIsTheBundleIdentifierElseTheExtensionsOwn) {
    // The test program lies in no bundle.
    EXPECT_EQ(SettingsBuildSources::standard().provider, "vov.azizid.Adarevo.extension");
}

}  // namespace
}  // namespace vividra::extension::settingsTest
