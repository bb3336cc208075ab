// Building the settings view models and converting them into the framework's class.
#include "SkyloomExtension/Settings/SettingsViewModelBuilder.hpp"

#include "Platform/System/AppBundle.hpp"
#include "SkyloomExtension/Library/VideoLibrary.hpp"
#include "SkyloomExtension/Playback/ShuffleFrequency.hpp"
#include "WallpaperExtensionKit/Coding/KeyedArchive.hpp"

namespace vividra::extension {
namespace {

// Uses the log in `sources` when one is set, otherwise the shared extension log.
ExtensionLog& logOf(const SettingsBuildSources& sources) {
    return sources.log ? *sources.log : ExtensionLog::shared();
}

kit::Bytes utf8(std::string_view text) {
    return kit::Bytes(text.begin(), text.end());
}

// The choice string does three jobs: it is the ID's name, the descriptor's identifier, and, as
// UTF-8 bytes, the descriptor's data payload. The provider is wrapped as the single entry of the
// descriptor's provider list.
ChoiceID choiceID(std::string_view id, const std::string& provider, std::vector<kit::Url> files) {
    return ChoiceID{std::string(id), ChoiceIDDescriptor{{provider}, std::string(id), std::move(files), utf8(id)}};
}

// The content of one item, as the four kinds of item differ.
struct ItemSpec {
    std::string_view id;
    std::vector<kit::Url> files;
    std::string name;
    std::string_view description;
    Thumbnail thumbnail;
    std::vector<WallpaperOption> options;
    ContentBadge badge = ContentBadge::video;
    std::int64_t sortOrder = 0;
    Disposability disposability = Disposability::none;
};

// The files are moved into the ID first, and that ID is then copied into both the descriptor and
// the item. The descriptor takes a copy of the name and thumbnail; only after that does the item
// move the thumbnail out of the spec. Every item gets the same menu.
SettingsItem makeItem(ItemSpec spec, const std::string& provider, const ContextMenu& menu) {
    const ChoiceID id = choiceID(spec.id, provider, std::move(spec.files));
    ChoiceDescriptor choice{id,   {provider},           std::string(spec.id), spec.name, std::string(spec.description),
                            spec.thumbnail, true, std::move(spec.options)};
    return SettingsItem{id,   spec.name,      std::move(spec.thumbnail), std::move(choice), spec.badge,
                        true, spec.sortOrder, spec.disposability,        menu};
}

// Every item and the group share the same two menu entries, "Add Video…" and "Manage Library…",
// identified by the IDs in settingsIDs. The false flag is the same for both.
ContextMenu sharedMenu() {
    return ContextMenu{{ContextMenuItem{{std::string(settingsIDs::addVideoMenuItem)}, "Add Video…", false},
                        ContextMenuItem{{std::string(settingsIDs::manageLibraryMenuItem)}, "Manage Library…", false}}};
}

// The picker defaults to the on-wakeup frequency. It lists one item per frequency, in the order of
// ShuffleFrequencyID::allCases, labelled with each frequency's localized name.
WallpaperOption frequencyPicker() {
    MenuPickerOption picker{std::string(settingsIDs::shuffleFrequencyOption),
                            "Change Video",
                            std::string(ShuffleFrequencyID(ShuffleFrequencyID::onWakeup).rawValue()),
                            std::nullopt,
                            std::nullopt,
                            {}};
    for (const ShuffleFrequencyID frequency : ShuffleFrequencyID::allCases) {
        picker.items.push_back(MenuPickerItemEnum::item(MenuPickerItem{
            std::string(frequency.rawValue()), std::string(frequency.localizedName()), std::nullopt, std::nullopt, true}));
    }
    return WallpaperOption{std::move(picker)};
}

// The shuffle item has no video files of its own. Its thumbnail cycles through the given
// thumbnails, its only option is the frequency picker, and its sort order of 1000 separates it
// from the video items, which use 0.
SettingsItem makeShuffleItem(const std::string& bundleID, std::vector<kit::Url> thumbnailURLs, const ContextMenu& menu) {
    return makeItem(ItemSpec{shuffleChoiceID, {}, "Shuffle All", "Rotate through your video wallpapers",
                             Thumbnail::shuffleImages(std::move(thumbnailURLs)), {frequencyPicker()}, ContentBadge::video,
                             1000, Disposability::none},
                    bundleID, menu);
}

// When the placeholder tile can be neither found nor drawn, there is no item at all. In that case
// the screen saver model can end up with an empty group.
std::optional<SettingsItem> makeAddVideoItem(const std::string& bundleID, const ContextMenu& menu,
                                             const SettingsBuildSources& sources) {
    const auto tile = placeholderThumbnailURL(sources.thumbnails);
    if (!tile) return std::nullopt;
    return makeItem(ItemSpec{settingsIDs::placeholderChoice, {}, "Add Video…", "Right-click to add a video",
                             Thumbnail::image(kit::Url::fileURL(tile->string())), {}, ContentBadge::none, 0,
                             Disposability::none},
                    bundleID, menu);
}

// All items go into one group with the fixed ID, name and sort ID from settingsIDs, and a sort
// order of -100.
SettingsGroup makeGroup(std::vector<SettingsItem> items, const ContextMenu& menu) {
    return SettingsGroup{GroupID{std::string(settingsIDs::groupID)},
                         std::move(items),
                         std::string(settingsIDs::groupName),
                         Disposability::none,
                         -100,
                         GroupSortID{std::string(settingsIDs::groupSortID)},
                         std::nullopt,
                         false,
                         menu,
                         std::nullopt};
}

SettingsViewModel makeViewModel(std::vector<SettingsItem> items, const ContextMenu& menu) {
    return SettingsViewModel{{makeGroup(std::move(items), menu)}, RefreshPolicy::default_, false};
}

}  // namespace

// The library, the class lookup and the log stay unset, so the shared library, the running
// executable's registry and the shared log are used.
SettingsBuildSources SettingsBuildSources::standard() {
    SettingsBuildSources sources;
    sources.thumbnails = ThumbnailSources::standard();
    sources.provider = platform::AppBundle::main().identifier().value_or(std::string(settingsIDs::fallbackProvider));
    return sources;
}

SettingsViewModels buildSettingsViewModels(const SettingsBuildSources& sources) {
    const std::string& provider = sources.provider;
    VideoLibrary& library = sources.library ? *sources.library : VideoLibrary::shared();
    // The library is rescanned before its entries are read, so each build reflects the library's
    // current contents.
    library.scan();
    const std::vector<VideoEntry> entries = library.entries();
    const ContextMenu menu = sharedMenu();

    std::vector<SettingsItem> items;
    std::vector<kit::Url> shuffleThumbnails;
    for (const VideoEntry& entry : entries) {
        std::vector<kit::Url> files{kit::Url::fileURL(library.videoURL(entry).string())};
        const auto thumbnail = library.generateThumbnail(entry);
        // An entry whose thumbnail cannot be generated is skipped completely. It appears neither
        // as an item nor among the shuffle thumbnails.
        if (!thumbnail) continue;
        const kit::Url thumbnailURL = kit::Url::fileURL(thumbnail->string());
        shuffleThumbnails.push_back(thumbnailURL);
        items.push_back(makeItem(ItemSpec{entry.id, std::move(files), entry.name, "Animated video wallpaper",
                                          Thumbnail::image(thumbnailURL), {}, ContentBadge::video, 0,
                                          Disposability::removable},
                                 provider, menu));
    }
    // At this point `items` holds only video items. For example, with three entries of which one
    // has no thumbnail, two items remain, so a shuffle item is added and the list ends with three.
    if (items.size() >= 2) items.push_back(makeShuffleItem(provider, std::move(shuffleThumbnails), menu));
    // This can only be empty when no video had a thumbnail, because the shuffle item is only added
    // when at least two videos already exist.
    if (items.empty()) {
        if (auto placeholder = makeAddVideoItem(provider, menu, sources)) items.push_back(std::move(*placeholder));
    }

    std::vector<SettingsItem> desktopItems;
    // The managed desktop item has a sort order of -1 and no files. Without its tile, the desktop
    // model gets a group with no items.
    if (const auto tile = managedDesktopThumbnailURL(sources.thumbnails)) {
        desktopItems.push_back(makeItem(
            ItemSpec{settingsIDs::managedChoice, {}, "Vividra Desktop",
                     "Keeps playing after Vividra quits. Choose wallpapers in Vividra.",
                     Thumbnail::image(kit::Url::fileURL(tile->string())), {}, ContentBadge::video, -1, Disposability::none},
            provider, menu));
    }
    // The desktop model comes first and the screen saver model second.
    return SettingsViewModels{makeViewModel(std::move(desktopItems), menu), makeViewModel(std::move(items), menu)};
}

std::optional<kit::Value> buildSettingsViewModelsXPC(const SettingsBuildSources& sources) {
    return remapToRealXPC(buildSettingsViewModels(sources), sources);
}

std::optional<kit::Value> makeEmptyGroupsResponse(const SettingsBuildSources& sources) {
    // The desktop model has no groups, and the screen saver slot is left empty.
    return remapToRealXPC(SettingsViewModels{SettingsViewModel{{}, RefreshPolicy::default_, false}, std::nullopt},
                          sources);
}

std::optional<kit::Value> remapToRealXPC(const SettingsViewModels& value, const SettingsBuildSources& sources) {
    ExtensionLog& log = logOf(sources);
    kit::Bytes archive;
    try {
        const ShimViewModelsXPC wrapper(value, &log);
        // Only kit::ArchiveError is caught here; any other exception propagates to the caller.
        archive = kit::KeyedArchiver::archivedData(wrapper, false);
    } catch (const kit::ArchiveError& error) {
        log.write(std::string("  [Remap] Archive failed: ") + error.what());
        return std::nullopt;
    }

    // An injected lookUpClass, when set, replaces the running executable's registry. This lets the
    // framework class be supplied without the real runtime.
    const kit::ClassInfo* realClass =
        sources.lookUpClass ? sources.lookUpClass(settingsIDs::frameworkViewModelsClass)
                            : kit::ClassRegistry::forRunningExecutable().lookUpClass(settingsIDs::frameworkViewModelsClass);
    const auto codingClass = realClass ? kit::frameworkCodingClass(*realClass) : std::nullopt;
    if (!codingClass) {
        log.write("  [Remap] WallpaperSettingsViewModelsXPC class not found");
        return std::nullopt;
    }

    std::unique_ptr<kit::KeyedUnarchiver> unarchiver;
    try {
        unarchiver = kit::KeyedUnarchiver::forReading(archive);
    } catch (const kit::ArchiveError&) {
        log.write("  [Remap] Failed to create unarchiver");
        return std::nullopt;
    }
    // The archive was written without secure coding, so reading it requires the same setting. With
    // this failure policy, a decoding failure is recorded in error() rather than thrown.
    unarchiver->setRequiresSecureCoding(false);
    unarchiver->setDecodingFailurePolicy(kit::DecodingFailurePolicy::setErrorAndReturn);
    // Mapping the wrapper's registered class name to the framework class makes the decoded root
    // object an instance of the framework class instead of the wrapper.
    unarchiver->setClass(*codingClass, ShimViewModelsXPC::registeredName);

    std::optional<kit::Value> decoded = unarchiver->decodeObject(kit::rootObjectKey);
    // An error is logged but does not stop the decode. If an object was still decoded, it is
    // returned.
    if (const auto& error = unarchiver->error()) log.write("  [Remap] Unarchive error: " + error->description());
    unarchiver->finishDecoding();
    if (!decoded) {
        log.write("  [Remap] Decoded result is nil");
        return std::nullopt;
    }
    return decoded;
}

}  // namespace vividra::extension
