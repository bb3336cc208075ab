#pragma once
// The settings view models the extension offers to the system's Wallpaper settings, as
// mirror types of the framework's own with the same names, fields and coded form, and the
// wrapper `ShimViewModelsXPC` that archives them for the framework's class to decode.
//
// The coded form is a wire format: every type writes itself (`encode()`) as a property-list
// tree of the kit's values and reads itself back (`decode(value)`) by the tolerant rules of
// the framework. Records write one keyed container with their fields in declared order, an
// absent optional leaving its key out; a case without payload is { "<case>": {} }, a case
// with one { "<case>": { "<payload key>": payload } }; `ChoiceProviderID` is its bare text.
// Writing throws the property-list encoder's `kit::EncodingError`, reading its
// `kit::DecodingError`.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "WallpaperExtensionKit/Coding/KeyedArchive.hpp"
#include "WallpaperExtensionKit/Coding/PropertyList.hpp"
#include "WallpaperExtensionKit/Values/Value.hpp"

namespace vividra::extension {

class ExtensionLog;

// --- Enumerations without payloads (compare by case) ---------------------------------

enum class Disposability { none, removable, purgeable };
enum class ContentBadge { none, video, dynamic };
enum class CustomButton { addPhotoButton, addColorButton, shuffleColorsButton };
enum class RefreshPolicy { default_ };  // the one case, coded "default"

namespace codedCases {
inline constexpr auto disposability = kit::keySet("none", "removable", "purgeable");
inline constexpr auto contentBadge = kit::keySet("none", "video", "dynamic");
inline constexpr auto customButton = kit::keySet("addPhotoButton", "addColorButton", "shuffleColorsButton");
inline constexpr auto refreshPolicy = kit::keySet("default");
}  // namespace codedCases

kit::Value encode(Disposability value);
kit::Value encode(ContentBadge value);
kit::Value encode(CustomButton value);
kit::Value encode(RefreshPolicy value);
// The first case (in declared order) whose key the container holds, else the first case.
Disposability decodeDisposability(const kit::Value& value, const std::string& path = {});
ContentBadge decodeContentBadge(const kit::Value& value, const std::string& path = {});
CustomButton decodeCustomButton(const kit::Value& value, const std::string& path = {});
// Always `default_`, whatever the keyed container holds.
RefreshPolicy decodeRefreshPolicy(const kit::Value& value, const std::string& path = {});

// --- Records of one field --------------------------------------------------------------

// Coded as its bare text, without a container.
struct ChoiceProviderID {
    std::string rawValue;
    kit::Value encode() const;
    static ChoiceProviderID decode(const kit::Value& value, const std::string& path = {});
};

// GroupID, GroupSortID, ContextMenuItemID and MenuPickerDivider: { "id": text }.
template <typename Tag>
struct IdentifierRecord {
    std::string id;
    static constexpr auto CodingKeys = kit::keySet("id");
    kit::Value encode() const;
    static IdentifierRecord decode(const kit::Value& value, const std::string& path = {});
};
struct GroupIDTag;
struct GroupSortIDTag;
struct ContextMenuItemIDTag;
struct MenuPickerDividerTag;
using GroupID = IdentifierRecord<GroupIDTag>;
using GroupSortID = IdentifierRecord<GroupSortIDTag>;
using ContextMenuItemID = IdentifierRecord<ContextMenuItemIDTag>;
using MenuPickerDivider = IdentifierRecord<MenuPickerDividerTag>;

// --- Records ------------------------------------------------------------------------

struct ChoiceIDDescriptor {
    ChoiceProviderID provider;
    std::string identifier;
    std::vector<kit::Url> files;
    kit::Bytes configuration;
    static constexpr auto CodingKeys = kit::keySet("provider", "identifier", "files", "configuration");
    kit::Value encode() const;
    static ChoiceIDDescriptor decode(const kit::Value& value, const std::string& path = {});
};

struct ChoiceID {
    std::string id;
    ChoiceIDDescriptor descriptor;
    static constexpr auto CodingKeys = kit::keySet("id", "descriptor");
    kit::Value encode() const;
    static ChoiceID decode(const kit::Value& value, const std::string& path = {});
};

// image(url:), shuffleImages(urls:) or customButton(_:).
struct Thumbnail {
    struct Image {
        kit::Url url;
    };
    struct ShuffleImages {
        std::vector<kit::Url> urls;
    };
    std::variant<Image, ShuffleImages, CustomButton> value;

    static constexpr auto CodingKeys = kit::keySet("image", "shuffleImages", "customButton");
    static constexpr auto ImageCodingKeys = kit::keySet("url");
    static constexpr auto ShuffleImagesCodingKeys = kit::keySet("urls");
    static constexpr auto CustomButtonCodingKeys = kit::keySet("_0");

    static Thumbnail image(kit::Url url) { return {Image{std::move(url)}}; }
    static Thumbnail shuffleImages(std::vector<kit::Url> urls) { return {ShuffleImages{std::move(urls)}}; }
    static Thumbnail customButton(CustomButton button) { return {button}; }
    kit::Value encode() const;
    // "image", "shuffleImages", "customButton" tested in that order; none of them: the
    // image of the file URL of "/".
    static Thumbnail decode(const kit::Value& value, const std::string& path = {});
};

struct MenuPickerItem {
    std::string id;
    std::string localizedName;
    std::optional<std::string> accessibilityIdentifier;
    std::optional<std::string> localizedInformativeText;
    bool isDownloaded = false;
    static constexpr auto CodingKeys = kit::keySet("id", "localizedName", "accessibilityIdentifier",
                                                   "localizedInformativeText", "isDownloaded");
    kit::Value encode() const;
    static MenuPickerItem decode(const kit::Value& value, const std::string& path = {});
};

// item(_:) or divider(_:).
struct MenuPickerItemEnum {
    std::variant<MenuPickerItem, MenuPickerDivider> value;
    static constexpr auto CodingKeys = kit::keySet("item", "divider");
    static constexpr auto PayloadCodingKeys = kit::keySet("_0");
    static MenuPickerItemEnum item(MenuPickerItem item) { return {std::move(item)}; }
    static MenuPickerItemEnum divider(MenuPickerDivider divider) { return {std::move(divider)}; }
    kit::Value encode() const;
    // "item" when present, else "divider", which must then be present.
    static MenuPickerItemEnum decode(const kit::Value& value, const std::string& path = {});
};

struct MenuPickerOption {
    std::string id;
    std::string localizedLabel;
    std::string defaultValueID;
    std::optional<std::string> accessibilityIdentifier;
    std::optional<std::string> localizedInformativeText;
    std::vector<MenuPickerItemEnum> items;
    static constexpr auto CodingKeys = kit::keySet("id", "localizedLabel", "defaultValueID", "accessibilityIdentifier",
                                                   "localizedInformativeText", "items");
    kit::Value encode() const;
    static MenuPickerOption decode(const kit::Value& value, const std::string& path = {});
};

// The one case picker(_:).
struct WallpaperOption {
    MenuPickerOption picker;
    static constexpr auto CodingKeys = kit::keySet("picker");
    static constexpr auto PayloadCodingKeys = kit::keySet("_0");
    kit::Value encode() const;
    // "picker" must be present.
    static WallpaperOption decode(const kit::Value& value, const std::string& path = {});
};

struct ChoiceDescriptor {
    ChoiceID id;
    ChoiceProviderID provider;
    std::string identifier;
    std::optional<std::string> name;
    std::string localizedDescription;
    Thumbnail thumbnail;
    bool isDownloaded = false;
    std::vector<WallpaperOption> options;
    static constexpr auto CodingKeys = kit::keySet("id", "provider", "identifier", "name", "localizedDescription",
                                                   "thumbnail", "isDownloaded", "options");
    kit::Value encode() const;
    static ChoiceDescriptor decode(const kit::Value& value, const std::string& path = {});
};

struct ContextMenuItem {
    ContextMenuItemID id;
    std::string localizedTitle;
    bool isDestructive = false;
    static constexpr auto CodingKeys = kit::keySet("id", "localizedTitle", "isDestructive");
    kit::Value encode() const;
    static ContextMenuItem decode(const kit::Value& value, const std::string& path = {});
};

struct ContextMenu {
    std::vector<ContextMenuItem> items;
    static constexpr auto CodingKeys = kit::keySet("items");
    kit::Value encode() const;
    static ContextMenu decode(const kit::Value& value, const std::string& path = {});
};

struct SettingsItem {
    ChoiceID id;
    std::string localizedName;
    Thumbnail thumbnail;
    ChoiceDescriptor choice;
    ContentBadge contentBadge = ContentBadge::none;
    bool showInTopLevel = false;
    std::int64_t sortOrder = 0;
    Disposability disposability = Disposability::none;
    std::optional<ContextMenu> contextMenu;
    static constexpr auto CodingKeys = kit::keySet("id", "localizedName", "thumbnail", "choice", "contentBadge",
                                                   "showInTopLevel", "sortOrder", "disposability", "contextMenu");
    kit::Value encode() const;
    static SettingsItem decode(const kit::Value& value, const std::string& path = {});
};

struct SettingsGroup {
    GroupID id;
    std::vector<SettingsItem> items;
    std::string localizedName;
    Disposability disposability = Disposability::none;
    std::int64_t sortOrder = 0;
    std::optional<GroupSortID> sortID;
    std::optional<ChoiceID> allChoiceID;
    std::optional<bool> shouldHideItemLabels;
    std::optional<ContextMenu> contextMenu;
    std::optional<kit::Bytes> thumbnail;
    static constexpr auto CodingKeys =
        kit::keySet("id", "items", "localizedName", "disposability", "sortOrder", "sortID", "allChoiceID",
                    "shouldHideItemLabels", "contextMenu", "thumbnail");
    kit::Value encode() const;
    static SettingsGroup decode(const kit::Value& value, const std::string& path = {});
};

struct SettingsViewModel {
    std::vector<SettingsGroup> groups;
    RefreshPolicy refreshPolicy = RefreshPolicy::default_;
    bool isModificationDisabled = false;
    static constexpr auto CodingKeys = kit::keySet("groups", "refreshPolicy", "isModificationDisabled");
    kit::Value encode() const;
    static SettingsViewModel decode(const kit::Value& value, const std::string& path = {});
};

struct SettingsViewModels {
    std::optional<SettingsViewModel> desktop;
    std::optional<SettingsViewModel> screenSaver;
    static constexpr auto CodingKeys = kit::keySet("desktop", "screenSaver");
    kit::Value encode() const;
    static SettingsViewModels decode(const kit::Value& value, const std::string& path = {});
};

// The key set of a case without payload: the empty container it writes.
inline constexpr kit::KeySet<0> EmptyCodingKeys{};

// --- The wrapper ----------------------------------------------------------------------

// Archives a `SettingsViewModels` under "WallpaperSettingsViewModels" with the class name
// "ShimViewModelsXPC", registered with the process's coding classes by that plain name.
// A wrapper is never decoded: the conversion maps its name to the framework's class first;
// decoding one ends the process ("decode not needed").
class ShimViewModelsXPC final : public kit::Coding {
public:
    static constexpr std::string_view registeredName = "ShimViewModelsXPC";
    static constexpr bool supportsSecureCodingOfClass = true;

    // Its lines go to `log` (the shared log when unset).
    explicit ShimViewModelsXPC(SettingsViewModels value, ExtensionLog* log = nullptr);
    const SettingsViewModels& value() const { return value_; }

    std::string_view className() const override { return registeredName; }
    bool supportsSecureCoding() const override { return supportsSecureCodingOfClass; }
    // With a keyed archiver: the value's tree under "WallpaperSettingsViewModels"; an
    // encoding error is logged ("  [ShimXPC] encode error: …") and nothing is written.
    // With any other coder: "  [ShimXPC] encode error: coder is not NSKeyedArchiver".
    void encode(kit::Coder& coder) const override;

    // Registers the class with the process's coding classes (once; every wrapper made
    // registers it). Its decoder stops the process with "decode not needed".
    static void registerClass();

private:
    SettingsViewModels value_;
    ExtensionLog* log_;
};

}  // namespace vividra::extension
