// The settings view-model mirror types: their coded form, written and read, and the wrapper.
#include "SkyloomExtension/Settings/CodableShims.hpp"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "SkyloomExtension/Logging/ExtensionLog.hpp"

namespace vividra::extension {
namespace {

using kit::KeyedReader;
using kit::KeyedWriter;
using kit::Value;

// { "<case>": {} }
template <std::size_t N>
Value encodeCase(const kit::KeySet<N>& cases, std::size_t index) {
    // Example: an enum whose value casts to 2 becomes a container holding only `cases[2]`, mapped
    // to an empty container. The index must be below N, which holds while the enum's order matches
    // the key set.
    KeyedWriter writer;
    writer.put(cases[index], kit::propertyList::emptyContainer());
    return std::move(writer).finish();
}

// The first case whose key is present (its value unread), else the first case.
template <typename Enum, std::size_t N>
Enum decodeCase(const kit::KeySet<N>& cases, const Value& value, const std::string& path) {
    // Cases are checked in declaration order. If a value holds two case keys, the earlier case
    // wins, and with none present the result is case 0 rather than an error.
    const KeyedReader reader(value, path);
    for (std::size_t index = 0; index < N; ++index) {
        if (reader.contains(cases[index])) return static_cast<Enum>(index);
    }
    return static_cast<Enum>(0);
}

// { "<case>": { "<payload key>": payload } }
Value encodePayloadCase(std::string_view caseKey, std::string_view payloadKey, Value payload) {
    // Two levels of nesting: the outer key names the case, and the inner key holds the payload.
    // `Thumbnail`, `MenuPickerItemEnum` and `WallpaperOption` all use this shape.
    KeyedWriter inner;
    inner.put(payloadKey, std::move(payload));
    KeyedWriter outer;
    outer.put(caseKey, std::move(inner).finish());
    return std::move(outer).finish();
}

// Elements are encoded in order by their own `encode`. An empty vector gives an empty list, not an
// absent key.
template <typename T>
Value encodeList(const std::vector<T>& items) {
    kit::List list;
    list.reserve(items.size());
    for (const T& item : items) list.push_back(item.encode());
    return Value::list(std::move(list));
}

// Same shape as `encodeList`, but each URL is wrapped directly as a URL value.
Value encodeUrls(const std::vector<kit::Url>& urls) {
    kit::List list;
    list.reserve(urls.size());
    for (const kit::Url& url : urls) list.push_back(Value::url(url));
    return Value::list(std::move(list));
}

// Each element is decoded under a path built from the key and its index. This way a failure inside
// element 3 points at that element, not at the list.
template <typename T>
std::vector<T> decodeList(const KeyedReader& reader, std::string_view key) {
    const kit::List& list = reader.list(key);
    std::vector<T> items;
    items.reserve(list.size());
    for (std::size_t index = 0; index < list.size(); ++index) {
        items.push_back(T::decode(list[index], reader.pathOf(key, index)));
    }
    return items;
}

// Mirror of `encodeUrls`: each entry goes through `urlOf` with its indexed path.
std::vector<kit::Url> decodeUrls(const KeyedReader& reader, std::string_view key) {
    const kit::List& list = reader.list(key);
    std::vector<kit::Url> urls;
    urls.reserve(list.size());
    for (std::size_t index = 0; index < list.size(); ++index) {
        urls.push_back(kit::propertyList::urlOf(list[index], reader.pathOf(key, index)));
    }
    return urls;
}

// An absent optional gives nullopt, which `putIfPresent` turns into an omitted key, never an empty
// value.
template <typename T>
std::optional<Value> encodeIfPresent(const std::optional<T>& value) {
    if (!value) return std::nullopt;
    return value->encode();
}

std::optional<Value> textIfPresent(const std::optional<std::string>& text, std::string_view key) {
    if (!text) return std::nullopt;
    return kit::propertyList::text(*text, key);
}

// A missing key gives nullopt. A present key is always handed to `T::decode`.
template <typename T>
std::optional<T> decodeIfPresent(const KeyedReader& reader, std::string_view key) {
    const Value* value = reader.find(key);
    if (!value) return std::nullopt;
    return T::decode(*value, reader.pathOf(key));
}

}  // namespace

// --- Enumerations without payloads --------------------------------------------------

Value encode(Disposability value) {
    // The enum's underlying value is used directly as the key index, so reordering an enum or its
    // key set changes the coded form.
    return encodeCase(codedCases::disposability, static_cast<std::size_t>(value));
}
Value encode(ContentBadge value) {
    return encodeCase(codedCases::contentBadge, static_cast<std::size_t>(value));
}
Value encode(CustomButton value) {
    return encodeCase(codedCases::customButton, static_cast<std::size_t>(value));
}
Value encode(RefreshPolicy value) {
    return encodeCase(codedCases::refreshPolicy, static_cast<std::size_t>(value));
}

Disposability decodeDisposability(const Value& value, const std::string& path) {
    return decodeCase<Disposability>(codedCases::disposability, value, path);
}
ContentBadge decodeContentBadge(const Value& value, const std::string& path) {
    return decodeCase<ContentBadge>(codedCases::contentBadge, value, path);
}
CustomButton decodeCustomButton(const Value& value, const std::string& path) {
    return decodeCase<CustomButton>(codedCases::customButton, value, path);
}
// The value is only opened as a keyed container; its contents are ignored. Any coded refresh
// policy, including one written by `encode` above, decodes to `default_`.
RefreshPolicy decodeRefreshPolicy(const Value& value, const std::string& path) {
    (void)KeyedReader(value, path);  // a keyed container, whatever it holds
    return RefreshPolicy::default_;
}

// --- Records of one field --------------------------------------------------------------

Value ChoiceProviderID::encode() const {
    // Coded as bare text, not a keyed container. `decode` reads it back the same way.
    return kit::propertyList::text(rawValue, "provider");
}

ChoiceProviderID ChoiceProviderID::decode(const Value& value, const std::string& path) {
    return {kit::propertyList::textOf(value, path)};
}

// A keyed container with the single field `id`.
template <typename Tag>
Value IdentifierRecord<Tag>::encode() const {
    KeyedWriter writer;
    writer.putText(CodingKeys[0], id);
    return std::move(writer).finish();
}

template <typename Tag>
IdentifierRecord<Tag> IdentifierRecord<Tag>::decode(const Value& value, const std::string& path) {
    return {KeyedReader(value, path).text(CodingKeys[0])};
}

// The template's members are defined only in this file. These four instantiations are the tags
// that can link against them.
template struct IdentifierRecord<GroupIDTag>;
template struct IdentifierRecord<GroupSortIDTag>;
template struct IdentifierRecord<ContextMenuItemIDTag>;
template struct IdentifierRecord<MenuPickerDividerTag>;

// --- Records ------------------------------------------------------------------------

Value ChoiceIDDescriptor::encode() const {
    // Fields are written under `CodingKeys[0]` to `[3]`, and `decode` reads them back by the same
    // indices.
    KeyedWriter writer;
    writer.put(CodingKeys[0], provider.encode());
    writer.putText(CodingKeys[1], identifier);
    writer.put(CodingKeys[2], encodeUrls(files));
    writer.putBytes(CodingKeys[3], configuration);
    return std::move(writer).finish();
}

// The brace list follows the record's field order. Nested records get a path from `pathOf`, so
// their errors name the key they sit under.
ChoiceIDDescriptor ChoiceIDDescriptor::decode(const Value& value, const std::string& path) {
    const KeyedReader reader(value, path);
    return {ChoiceProviderID::decode(reader.require(CodingKeys[0]), reader.pathOf(CodingKeys[0])),
            reader.text(CodingKeys[1]), decodeUrls(reader, CodingKeys[2]), reader.bytes(CodingKeys[3])};
}

Value ChoiceID::encode() const {
    KeyedWriter writer;
    writer.putText(CodingKeys[0], id);
    writer.put(CodingKeys[1], descriptor.encode());
    return std::move(writer).finish();
}

ChoiceID ChoiceID::decode(const Value& value, const std::string& path) {
    const KeyedReader reader(value, path);
    return {reader.text(CodingKeys[0]),
            ChoiceIDDescriptor::decode(reader.require(CodingKeys[1]), reader.pathOf(CodingKeys[1]))};
}

// The checks run image first, then shuffle. Anything else is read with `std::get` as a custom
// button, so the variant must hold one of these three.
Value Thumbnail::encode() const {
    if (const auto* image = std::get_if<Image>(&value)) {
        return encodePayloadCase(CodingKeys[0], ImageCodingKeys[0], Value::url(image->url));
    }
    if (const auto* images = std::get_if<ShuffleImages>(&value)) {
        return encodePayloadCase(CodingKeys[1], ShuffleImagesCodingKeys[0], encodeUrls(images->urls));
    }
    return encodePayloadCase(CodingKeys[2], CustomButtonCodingKeys[0], extension::encode(std::get<CustomButton>(value)));
}

// The first case key present decides the case. A value with none of the three keys becomes an
// image of the directory URL "/" rather than an error.
Thumbnail Thumbnail::decode(const Value& value, const std::string& path) {
    const KeyedReader reader(value, path);
    if (reader.contains(CodingKeys[0])) return image(reader.nested(CodingKeys[0]).url(ImageCodingKeys[0]));
    if (reader.contains(CodingKeys[1])) {
        return shuffleImages(decodeUrls(reader.nested(CodingKeys[1]), ShuffleImagesCodingKeys[0]));
    }
    if (reader.contains(CodingKeys[2])) {
        const KeyedReader payload = reader.nested(CodingKeys[2]);
        return customButton(
            decodeCustomButton(payload.require(CustomButtonCodingKeys[0]), payload.pathOf(CustomButtonCodingKeys[0])));
    }
    return image(kit::Url::fileURL("/", true));
}

// Both optional texts are left out entirely when unset. Their key is passed to `textIfPresent`
// along with the text.
Value MenuPickerItem::encode() const {
    KeyedWriter writer;
    writer.putText(CodingKeys[0], id);
    writer.putText(CodingKeys[1], localizedName);
    writer.putIfPresent(CodingKeys[2], textIfPresent(accessibilityIdentifier, CodingKeys[2]));
    writer.putIfPresent(CodingKeys[3], textIfPresent(localizedInformativeText, CodingKeys[3]));
    writer.putBoolean(CodingKeys[4], isDownloaded);
    return std::move(writer).finish();
}

MenuPickerItem MenuPickerItem::decode(const Value& value, const std::string& path) {
    const KeyedReader reader(value, path);
    return {reader.text(CodingKeys[0]), reader.text(CodingKeys[1]), reader.optionalText(CodingKeys[2]),
            reader.optionalText(CodingKeys[3]), reader.boolean(CodingKeys[4])};
}

// Both cases store their payload under the same inner key, `PayloadCodingKeys[0]`; only the outer
// key tells them apart.
Value MenuPickerItemEnum::encode() const {
    if (const auto* item = std::get_if<MenuPickerItem>(&value)) {
        return encodePayloadCase(CodingKeys[0], PayloadCodingKeys[0], item->encode());
    }
    return encodePayloadCase(CodingKeys[1], PayloadCodingKeys[0], std::get<MenuPickerDivider>(value).encode());
}

// Any value without the item key is read as a divider.
MenuPickerItemEnum MenuPickerItemEnum::decode(const Value& value, const std::string& path) {
    const KeyedReader reader(value, path);
    if (reader.contains(CodingKeys[0])) {
        const KeyedReader payload = reader.nested(CodingKeys[0]);
        return item(MenuPickerItem::decode(payload.require(PayloadCodingKeys[0]), payload.pathOf(PayloadCodingKeys[0])));
    }
    const KeyedReader payload = reader.nested(CodingKeys[1]);
    return divider(MenuPickerDivider::decode(payload.require(PayloadCodingKeys[0]), payload.pathOf(PayloadCodingKeys[0])));
}

// The items list is always written, even when empty, because `decode` reads it with `decodeList`.
Value MenuPickerOption::encode() const {
    KeyedWriter writer;
    writer.putText(CodingKeys[0], id);
    writer.putText(CodingKeys[1], localizedLabel);
    writer.putText(CodingKeys[2], defaultValueID);
    writer.putIfPresent(CodingKeys[3], textIfPresent(accessibilityIdentifier, CodingKeys[3]));
    writer.putIfPresent(CodingKeys[4], textIfPresent(localizedInformativeText, CodingKeys[4]));
    writer.put(CodingKeys[5], encodeList(items));
    return std::move(writer).finish();
}

MenuPickerOption MenuPickerOption::decode(const Value& value, const std::string& path) {
    const KeyedReader reader(value, path);
    return {reader.text(CodingKeys[0]),         reader.text(CodingKeys[1]),
            reader.text(CodingKeys[2]),         reader.optionalText(CodingKeys[3]),
            reader.optionalText(CodingKeys[4]), decodeList<MenuPickerItemEnum>(reader, CodingKeys[5])};
}

// Only one case exists: the picker, nested under its case key and payload key.
Value WallpaperOption::encode() const {
    return encodePayloadCase(CodingKeys[0], PayloadCodingKeys[0], picker.encode());
}

// Reads the same two levels that `encode` writes.
WallpaperOption WallpaperOption::decode(const Value& value, const std::string& path) {
    const KeyedReader payload = KeyedReader(value, path).nested(CodingKeys[0]);
    return {MenuPickerOption::decode(payload.require(PayloadCodingKeys[0]), payload.pathOf(PayloadCodingKeys[0]))};
}

// Eight keys in field order. Only the name is optional and is omitted when unset.
Value ChoiceDescriptor::encode() const {
    KeyedWriter writer;
    writer.put(CodingKeys[0], id.encode());
    writer.put(CodingKeys[1], provider.encode());
    writer.putText(CodingKeys[2], identifier);
    writer.putIfPresent(CodingKeys[3], textIfPresent(name, CodingKeys[3]));
    writer.putText(CodingKeys[4], localizedDescription);
    writer.put(CodingKeys[5], thumbnail.encode());
    writer.putBoolean(CodingKeys[6], isDownloaded);
    writer.put(CodingKeys[7], encodeList(options));
    return std::move(writer).finish();
}

// The order here must match the record's field order. Four members go through their own decoders,
// each with its nested path.
ChoiceDescriptor ChoiceDescriptor::decode(const Value& value, const std::string& path) {
    const KeyedReader reader(value, path);
    return {ChoiceID::decode(reader.require(CodingKeys[0]), reader.pathOf(CodingKeys[0])),
            ChoiceProviderID::decode(reader.require(CodingKeys[1]), reader.pathOf(CodingKeys[1])),
            reader.text(CodingKeys[2]),
            reader.optionalText(CodingKeys[3]),
            reader.text(CodingKeys[4]),
            Thumbnail::decode(reader.require(CodingKeys[5]), reader.pathOf(CodingKeys[5])),
            reader.boolean(CodingKeys[6]),
            decodeList<WallpaperOption>(reader, CodingKeys[7])};
}

// The id is a nested record, not bare text.
Value ContextMenuItem::encode() const {
    KeyedWriter writer;
    writer.put(CodingKeys[0], id.encode());
    writer.putText(CodingKeys[1], localizedTitle);
    writer.putBoolean(CodingKeys[2], isDestructive);
    return std::move(writer).finish();
}

ContextMenuItem ContextMenuItem::decode(const Value& value, const std::string& path) {
    const KeyedReader reader(value, path);
    return {ContextMenuItemID::decode(reader.require(CodingKeys[0]), reader.pathOf(CodingKeys[0])),
            reader.text(CodingKeys[1]), reader.boolean(CodingKeys[2])};
}

// A keyed container with one list, so an empty menu is coded as an empty list.
Value ContextMenu::encode() const {
    KeyedWriter writer;
    writer.put(CodingKeys[0], encodeList(items));
    return std::move(writer).finish();
}

ContextMenu ContextMenu::decode(const Value& value, const std::string& path) {
    return {decodeList<ContextMenuItem>(KeyedReader(value, path), CodingKeys[0])};
}

// The context menu is the only field left out when absent. Badge and disposability use the one-key
// case shape.
Value SettingsItem::encode() const {
    KeyedWriter writer;
    writer.put(CodingKeys[0], id.encode());
    writer.putText(CodingKeys[1], localizedName);
    writer.put(CodingKeys[2], thumbnail.encode());
    writer.put(CodingKeys[3], choice.encode());
    writer.put(CodingKeys[4], extension::encode(contentBadge));
    writer.putBoolean(CodingKeys[5], showInTopLevel);
    writer.putInteger(CodingKeys[6], sortOrder);
    writer.put(CodingKeys[7], extension::encode(disposability));
    writer.putIfPresent(CodingKeys[8], encodeIfPresent(contextMenu));
    return std::move(writer).finish();
}

// Three nested records and two enums each get their own path. A missing context menu gives
// nullopt.
SettingsItem SettingsItem::decode(const Value& value, const std::string& path) {
    const KeyedReader reader(value, path);
    return {ChoiceID::decode(reader.require(CodingKeys[0]), reader.pathOf(CodingKeys[0])),
            reader.text(CodingKeys[1]),
            Thumbnail::decode(reader.require(CodingKeys[2]), reader.pathOf(CodingKeys[2])),
            ChoiceDescriptor::decode(reader.require(CodingKeys[3]), reader.pathOf(CodingKeys[3])),
            decodeContentBadge(reader.require(CodingKeys[4]), reader.pathOf(CodingKeys[4])),
            reader.boolean(CodingKeys[5]),
            reader.integer(CodingKeys[6]),
            decodeDisposability(reader.require(CodingKeys[7]), reader.pathOf(CodingKeys[7])),
            decodeIfPresent<ContextMenu>(reader, CodingKeys[8])};
}

// `shouldHideItemLabels` and the thumbnail bytes are written only when set, matching the
// `optional` reads in `decode`.
Value SettingsGroup::encode() const {
    KeyedWriter writer;
    writer.put(CodingKeys[0], id.encode());
    writer.put(CodingKeys[1], encodeList(items));
    writer.putText(CodingKeys[2], localizedName);
    writer.put(CodingKeys[3], extension::encode(disposability));
    writer.putInteger(CodingKeys[4], sortOrder);
    writer.putIfPresent(CodingKeys[5], encodeIfPresent(sortID));
    writer.putIfPresent(CodingKeys[6], encodeIfPresent(allChoiceID));
    if (shouldHideItemLabels) writer.putBoolean(CodingKeys[7], *shouldHideItemLabels);
    writer.putIfPresent(CodingKeys[8], encodeIfPresent(contextMenu));
    if (thumbnail) writer.putBytes(CodingKeys[9], *thumbnail);
    return std::move(writer).finish();
}

// Ten fields in declaration order. The last five may be absent.
SettingsGroup SettingsGroup::decode(const Value& value, const std::string& path) {
    const KeyedReader reader(value, path);
    return {GroupID::decode(reader.require(CodingKeys[0]), reader.pathOf(CodingKeys[0])),
            decodeList<SettingsItem>(reader, CodingKeys[1]),
            reader.text(CodingKeys[2]),
            decodeDisposability(reader.require(CodingKeys[3]), reader.pathOf(CodingKeys[3])),
            reader.integer(CodingKeys[4]),
            decodeIfPresent<GroupSortID>(reader, CodingKeys[5]),
            decodeIfPresent<ChoiceID>(reader, CodingKeys[6]),
            reader.optionalBoolean(CodingKeys[7]),
            decodeIfPresent<ContextMenu>(reader, CodingKeys[8]),
            reader.optionalBytes(CodingKeys[9])};
}

// The refresh policy is written in full, but it comes back only as `default_`.
Value SettingsViewModel::encode() const {
    KeyedWriter writer;
    writer.put(CodingKeys[0], encodeList(groups));
    writer.put(CodingKeys[1], extension::encode(refreshPolicy));
    writer.putBoolean(CodingKeys[2], isModificationDisabled);
    return std::move(writer).finish();
}

// The `require` on the refresh policy still fails if that key is missing, even though its contents
// are ignored.
SettingsViewModel SettingsViewModel::decode(const Value& value, const std::string& path) {
    const KeyedReader reader(value, path);
    return {decodeList<SettingsGroup>(reader, CodingKeys[0]),
            decodeRefreshPolicy(reader.require(CodingKeys[1]), reader.pathOf(CodingKeys[1])),
            reader.boolean(CodingKeys[2])};
}

// Either model may be absent, and an absent one has no key.
Value SettingsViewModels::encode() const {
    KeyedWriter writer;
    writer.putIfPresent(CodingKeys[0], encodeIfPresent(desktop));
    writer.putIfPresent(CodingKeys[1], encodeIfPresent(screenSaver));
    return std::move(writer).finish();
}

// Each model is decoded under its own key and path.
SettingsViewModels SettingsViewModels::decode(const Value& value, const std::string& path) {
    const KeyedReader reader(value, path);
    return {decodeIfPresent<SettingsViewModel>(reader, CodingKeys[0]),
            decodeIfPresent<SettingsViewModel>(reader, CodingKeys[1])};
}

// --- The wrapper ----------------------------------------------------------------------

ShimViewModelsXPC::ShimViewModelsXPC(SettingsViewModels value, ExtensionLog* log)
    : value_(std::move(value)), log_(log) {
    // Registration runs on every construction, but it takes effect only once per process.
    registerClass();
}

// Only a keyed archiver can take this value. Any other coder gets a log line and nothing written.
// Encoding errors are caught and logged, so none leave this method.
void ShimViewModelsXPC::encode(kit::Coder& coder) const {
    ExtensionLog& log = log_ ? *log_ : ExtensionLog::shared();
    auto* archiver = dynamic_cast<kit::KeyedArchiver*>(&coder);
    if (!archiver) {
        log.write("  [ShimXPC] encode error: coder is not NSKeyedArchiver");
        return;
    }
    try {
        archiver->encodeEncodable(value_, kit::settingsViewModelsKey);
    } catch (const kit::EncodingError& error) {
        log.write(std::string("  [ShimXPC] encode error: ") + error.what());
    }
}

// `call_once` registers the class once, even under concurrent construction.
void ShimViewModelsXPC::registerClass() {
    static std::once_flag once;
    std::call_once(once, [] {
        kit::codingClasses::add(kit::CodingClass{
            std::string(registeredName), supportsSecureCodingOfClass,
            [](kit::KeyedUnarchiver&) -> std::optional<kit::Value> {
                std::fputs("SkyloomExtension/CodableShims: Fatal error: decode not needed\n", stderr);
                std::abort();
            }});
    });
}

}  // namespace vividra::extension
