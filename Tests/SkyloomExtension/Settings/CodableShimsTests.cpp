// The settings view-model mirror types' coded form (written and read) and the wrapper that
// archives them for the framework's class.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "SkyloomExtension/Logging/ExtensionLog.hpp"
#include "SkyloomExtension/Settings/CodableShims.hpp"
#include "Support/TempDir.hpp"
#include "SkyloomExtension/Logging/LogCount.hpp"
#include "WallpaperExtensionKit/Coding/KeyedArchive.hpp"

namespace vividra::extension {
namespace {

using kit::Value;

// {"key": value, ...} in the given order.
Value dict(std::vector<std::pair<std::string, Value>> entries) {
    // A Dictionary is a list of entries, so keys keep the order they were pushed in. EXPECT_EQ on
    // values therefore also checks key order.
    kit::Dictionary dictionary;
    for (auto& [key, value] : entries) dictionary.push_back({Value::text(key), std::move(value)});
    return Value::dictionary(std::move(dictionary));
}
Value text(std::string value) {
    return Value::text(std::move(value));
}
// The empty dictionary is the coded form of an enum case without payload, as in {"none": {}}. It
// is also the form of a tree with both view models absent.
Value empty() {
    return dict({});
}
// Dereferences without checking: the value must be a dictionary whose keys are all text.
std::vector<std::string> keysOf(const Value& value) {
    std::vector<std::string> keys;
    for (const auto& entry : *value.asDictionary()) keys.push_back(*entry.key->asText());
    return keys;
}

// Fixed file URLs, used as the clip and the thumbnail in every tree below.
const kit::Url movie = kit::Url::fileURL("/videos/A/clip.mp4");
const kit::Url still = kit::Url::fileURL("/videos/A/thumbnail.jpg");

// The same id names both the ChoiceID and its descriptor's identifier, with one fixed provider,
// the movie as its only file and a one-byte configuration.
ChoiceID choice(std::string id) {
    return ChoiceID{id, ChoiceIDDescriptor{{"vov.azizid.Adarevo.extension"}, id, {movie}, {0x61}}};
}

// The name is optional so that a test can show the "name" key dropped when it is absent.
ChoiceDescriptor descriptor(std::optional<std::string> name) {
    return ChoiceDescriptor{choice("A"), {"P"}, "A", std::move(name), "About", Thumbnail::image(still), true, {}};
}

// sortOrder -100, disposability none, no items, and every optional absent; its coded form has
// exactly five keys.
SettingsGroup minimalGroup() {
    return SettingsGroup{GroupID{"g"}, {}, "Group", Disposability::none, -100, {}, {}, {}, {}, {}};
}

// A tree holding every type, every optional present.
SettingsViewModels everything() {
    // The picker holds one item with all its optionals and one divider, so both MenuPickerItemEnum
    // cases are written.
    MenuPickerOption picker{"shuffleFrequency", "Change Video", "onWakeup", "picker-ax", "informative",
                            {MenuPickerItemEnum::item(MenuPickerItem{"onWakeup", "On Wake", "ax", "info", true}),
                             MenuPickerItemEnum::divider(MenuPickerDivider{"divider-1"})}};
    ChoiceDescriptor described = descriptor("Name");
    described.options.push_back(WallpaperOption{picker});
    described.thumbnail = Thumbnail::shuffleImages({still, movie});
    const ContextMenu menu{{ContextMenuItem{{"add-video"}, "Add Video…", false},
                            ContextMenuItem{{"remove"}, "Remove", true}}};
    SettingsItem item{choice("A"), "Name", Thumbnail::customButton(CustomButton::addColorButton), described,
                      ContentBadge::dynamic, true, 7, Disposability::purgeable, menu};
    // Every optional is present: sortID, allChoiceID, shouldHideItemLabels, the context menu and a
    // three-byte thumbnail.
    SettingsGroup group{GroupID{"g"}, {item}, "Group", Disposability::removable, -100, GroupSortID{"sort"},
                        choice("all"), true, menu, kit::Bytes{1, 2, 3}};
    // The desktop gets the full group and the screen saver the minimal one, so a single tree
    // covers both extremes.
    return SettingsViewModels{SettingsViewModel{{group}, RefreshPolicy::default_, true},
                              SettingsViewModel{{minimalGroup()}, RefreshPolicy::default_, false}};
}

// `encoded` is built and run inside the loop; `name` labels any mismatch.
struct CodedForm {
    std::string name;
    std::function<Value()> encoded;
    Value expected;
};

TEST(SettingsViewModelsTest, EachTypeWritesItsCodedForm) {
    // Each enum case is written as a one-key dictionary. A payload-free case maps to {}. Cases
    // with an unnamed payload nest it under "_0", but image and shuffleImages use "url" and
    // "urls". RefreshPolicy::default_ is written as "default", and absent optionals leave no key.
    const std::vector<CodedForm> forms{
        {"both view models absent", [] { return SettingsViewModels{}.encode(); }, empty()},
        {"a view model without groups",
         [] { return SettingsViewModel{}.encode(); },
         dict({{"groups", Value::list({})},
               {"refreshPolicy", dict({{"default", empty()}})},
               {"isModificationDisabled", Value::boolean(false)}})},
        {"a group without its optionals",
         [] { return minimalGroup().encode(); },
         dict({{"id", dict({{"id", text("g")}})},
               {"items", Value::list({})},
               {"localizedName", text("Group")},
               {"disposability", dict({{"none", empty()}})},
               {"sortOrder", Value::signed64(-100)}})},
        {"a descriptor of a choice", [] { return choice("A").descriptor.encode(); },
         dict({{"provider", text("vov.azizid.Adarevo.extension")},
               {"identifier", text("A")},
               {"files", Value::list({Value::url(movie)})},
               {"configuration", Value::bytes({0x61})}})},
        {"disposability removable", [] { return encode(Disposability::removable); }, dict({{"removable", empty()}})},
        {"content badge video", [] { return encode(ContentBadge::video); }, dict({{"video", empty()}})},
        {"an image thumbnail", [] { return Thumbnail::image(still).encode(); },
         dict({{"image", dict({{"url", Value::url(still)}})}})},
        {"shuffled images", [] { return Thumbnail::shuffleImages({still, movie}).encode(); },
         dict({{"shuffleImages", dict({{"urls", Value::list({Value::url(still), Value::url(movie)})}})}})},
        {"a custom button", [] { return Thumbnail::customButton(CustomButton::shuffleColorsButton).encode(); },
         dict({{"customButton", dict({{"_0", dict({{"shuffleColorsButton", empty()}})}})}})},
        {"a divider", [] { return MenuPickerItemEnum::divider(MenuPickerDivider{"d"}).encode(); },
         dict({{"divider", dict({{"_0", dict({{"id", text("d")}})}})}})},
        {"a picker item without its optionals",
         [] { return MenuPickerItemEnum::item(MenuPickerItem{"oneDay", "Every Day", {}, {}, true}).encode(); },
         dict({{"item", dict({{"_0", dict({{"id", text("oneDay")},
                                           {"localizedName", text("Every Day")},
                                           {"isDownloaded", Value::boolean(true)}})}})}})},
        {"a picker option",
         [] { return WallpaperOption{MenuPickerOption{"o", "Label", "d", {}, {}, {}}}.encode(); },
         dict({{"picker", dict({{"_0", dict({{"id", text("o")},
                                             {"localizedLabel", text("Label")},
                                             {"defaultValueID", text("d")},
                                             {"items", Value::list({})}})}})}})},
        {"a context menu", [] { return ContextMenu{{ContextMenuItem{{"add-video"}, "Add", false}}}.encode(); },
         dict({{"items", Value::list({dict({{"id", dict({{"id", text("add-video")}})},
                                            {"localizedTitle", text("Add")},
                                            {"isDestructive", Value::boolean(false)}})})}})},
    };
    // The coded values are compared whole, key order included.
    for (const CodedForm& form : forms) EXPECT_EQ(form.encoded(), form.expected) << form.name;
}

TEST(SettingsViewModelsTest, OptionalFieldsAreWrittenOnlyWhenPresent) {
    // A missing screen saver leaves only the "desktop" key.
    EXPECT_THAT(keysOf(SettingsViewModels{SettingsViewModel{}, std::nullopt}.encode()), ::testing::ElementsAre("desktop"));
    // Without a name, the descriptor writes no "name" key.
    EXPECT_THAT(keysOf(descriptor(std::nullopt).encode()),
                ::testing::ElementsAre("id", "provider", "identifier", "localizedDescription", "thumbnail",
                                       "isDownloaded", "options"));

    SettingsGroup hidden = minimalGroup();
    // false is a present value, not an absent one, so the key is still written.
    hidden.shouldHideItemLabels = false;
    const Value written = hidden.encode();
    // In the minimal group, shouldHideItemLabels is the last entry written.
    EXPECT_EQ(*written.asDictionary()->back().value, Value::boolean(false));
    EXPECT_THAT(keysOf(written), ::testing::Contains("shouldHideItemLabels"));

    // The screen saver in `everything` holds the minimal group, but the view model's own three
    // keys are always written.
    EXPECT_THAT(keysOf(everything().screenSaver->encode()), ::testing::ElementsAre("groups", "refreshPolicy",
                                                                                    "isModificationDisabled"));
    // With every optional present, a group writes ten keys in this fixed order.
    EXPECT_THAT(keysOf(everything().desktop->groups[0].encode()),
                ::testing::ElementsAre("id", "items", "localizedName", "disposability", "sortOrder", "sortID",
                                       "allChoiceID", "shouldHideItemLabels", "contextMenu", "thumbnail"));
}

TEST(SettingsViewModelsTest, ATreeReadBackWritesTheSameForm) {
    const Value written = everything().encode();
    // Decoding and then re-encoding the full tree gives back the identical value, order included.
    EXPECT_EQ(SettingsViewModels::decode(written).encode(), written);
    // Keys that name no field are ignored.
    kit::Dictionary extra = *written.asDictionary();
    // The unknown key is appended after the known ones and leaves the decoded tree unchanged.
    extra.push_back({text("unknown"), Value::signed64(5)});
    EXPECT_EQ(SettingsViewModels::decode(Value::dictionary(extra)).encode(), written);
}

TEST(SettingsViewModelsTest, EnumerationsReadTheFirstCaseTheyHoldAndFallBack) {
    EXPECT_EQ(decodeDisposability(empty()), Disposability::none);
    // The case picked does not follow the dictionary's order: with both purgeable and removable
    // present, removable is read.
    EXPECT_EQ(decodeDisposability(dict({{"purgeable", empty()}, {"removable", empty()}})), Disposability::removable);
    // Case names match exactly; "Removable" falls back to none like an empty dictionary.
    EXPECT_EQ(decodeDisposability(dict({{"Removable", empty()}})), Disposability::none);
    // The value under the case key is not inspected, so a number still reads as removable.
    EXPECT_EQ(decodeDisposability(dict({{"removable", Value::signed64(5)}})), Disposability::removable);
    EXPECT_EQ(decodeContentBadge(dict({{"dynamic", empty()}})), ContentBadge::dynamic);
    // Each enumeration has its own fallback: addPhotoButton for CustomButton and default_ for
    // RefreshPolicy.
    EXPECT_EQ(decodeCustomButton(empty()), CustomButton::addPhotoButton);
    EXPECT_EQ(decodeRefreshPolicy(dict({{"other", empty()}})), RefreshPolicy::default_);
    // A value that is not a dictionary at all throws, rather than falling back.
    EXPECT_THROW(decodeDisposability(text("removable")), kit::DecodingError);

    const Thumbnail fallback = Thumbnail::decode(empty());
    ASSERT_TRUE(std::holds_alternative<Thumbnail::Image>(fallback.value));
    EXPECT_EQ(std::get<Thumbnail::Image>(fallback.value).url.text, "file:///");
    // shuffleImages comes first in the dictionary, yet image is read.
    const Thumbnail both = Thumbnail::decode(dict({{"shuffleImages", dict({{"urls", Value::list({})}})},
                                                   {"image", dict({{"url", Value::url(still)}})}}));
    EXPECT_EQ(std::get<Thumbnail::Image>(both.value).url, still);

    const Value item = MenuPickerItemEnum::item(MenuPickerItem{"i", "I", {}, {}, false}).encode();
    kit::Dictionary itemAndDivider = *item.asDictionary();
    itemAndDivider.push_back({text("divider"), dict({{"_0", dict({{"id", text("d")}})}})});
    // With both item and divider present, the item case wins.
    EXPECT_TRUE(std::holds_alternative<MenuPickerItem>(MenuPickerItemEnum::decode(Value::dictionary(itemAndDivider)).value));
}

TEST(SettingsViewModelsTest, ReadingFailsOnAMissingKeyAWrongKindOrAMissingCase) {
    using Reason = kit::DecodingError::Reason;
    const Value group = minimalGroup().encode();
    // A copy of the minimal group's coded form with one key removed.
    const auto without = [&](const std::string& key) {
        kit::Dictionary entries = *group.asDictionary();
        std::erase_if(entries, [&](const kit::DictionaryEntry& entry) { return *entry.key->asText() == key; });
        return Value::dictionary(entries);
    };
    // A copy of the minimal group's coded form with one key's value swapped.
    const auto replaced = [&](const std::string& key, Value value) {
        kit::Dictionary entries = *group.asDictionary();
        for (auto& entry : entries) {
            if (*entry.key->asText() == key) entry.value = std::move(value);
        }
        return Value::dictionary(entries);
    };
    // Keys that are missing fail with keyNotFound, while values of the wrong kind fail with
    // typeMismatch. Unlike Disposability, a picker item or option with no known case does not fall
    // back; it fails with keyNotFound.
    const struct {
        std::string name;
        std::function<void()> read;
        Reason reason;
    } failures[]{
        {"a group without its name", [&] { SettingsGroup::decode(without("localizedName")); }, Reason::keyNotFound},
        {"a sort order as a text", [&] { SettingsGroup::decode(replaced("sortOrder", text("1"))); }, Reason::typeMismatch},
        {"a disposability as a text", [&] { SettingsGroup::decode(replaced("disposability", text("none"))); },
         Reason::typeMismatch},
        {"a picker item of neither case", [] { MenuPickerItemEnum::decode(empty()); }, Reason::keyNotFound},
        {"an option without its picker", [] { WallpaperOption::decode(dict({{"slider", empty()}})); },
         Reason::keyNotFound},
        {"a provider that is no text", [] { ChoiceProviderID::decode(empty()); }, Reason::typeMismatch},
        {"a list of files holding a text",
         [] {
             // Every key is present here, so the only fault is a text in a list that must hold
             // URLs.
             ChoiceIDDescriptor::decode(dict({{"provider", text("P")},
                                              {"identifier", text("A")},
                                              {"files", Value::list({text("/a")})},
                                              {"configuration", Value::bytes({})}}));
         },
         Reason::typeMismatch},
    };
    for (const auto& failure : failures) {
        // A read that succeeds is a failure of its own; errors other than DecodingError are not
        // caught and escape the test.
        try {
            failure.read();
            ADD_FAILURE() << failure.name << ": read without failing";
        } catch (const kit::DecodingError& error) {
            EXPECT_EQ(error.reason(), failure.reason) << failure.name;
        }
    }
}

TEST(SettingsViewModelsTest, ATextThatIsNotUtf8FailsTheWriting) {
    SettingsGroup group = minimalGroup();
    // The byte 0xFF never occurs in valid UTF-8, so encode throws EncodingError instead of writing
    // the name.
    group.localizedName = "bad \xFF text";
    EXPECT_THROW(group.encode(), kit::EncodingError);
}

// --- The wrapper ----------------------------------------------------------------------

class ShimViewModelsTest : public ::testing::Test {
protected:
    // folder is declared before log because log's initializer uses folder.path(), and members are
    // built in declaration order.
    test::TempDir folder;
    ExtensionLog log{folder.path()};

    // The tree the wrapper archived under "WallpaperSettingsViewModels", read back through
    // a class of our own mapped to the wrapper's name; nothing when the key is missing.
    static std::optional<Value> archivedTree(const kit::Bytes& archive) {
        auto unarchiver = kit::KeyedUnarchiver::forReading(archive);
        // Requires secure coding and asks for failures to be recorded, not raised; error() below
        // then must stay empty.
        unarchiver->setRequiresSecureCoding(true);
        unarchiver->setDecodingFailurePolicy(kit::DecodingFailurePolicy::setErrorAndReturn);
        std::optional<Value> tree;
        // Maps the wrapper's archived class name to a local Reader class. Reader takes whatever
        // lies under settingsViewModelsKey and returns true, leaving tree as nullopt when nothing
        // is there.
        unarchiver->setClass(kit::CodingClass{"Reader", true,
                                              [&](kit::KeyedUnarchiver& coder) -> std::optional<Value> {
                                                  tree = coder.decodeValue(kit::settingsViewModelsKey);
                                                  return Value::boolean(true);
                                              }},
                             "ShimViewModelsXPC");
        // A root value of true proves that Reader ran for the root object.
        EXPECT_EQ(unarchiver->decodeObject(kit::rootObjectKey), Value::boolean(true));
        EXPECT_EQ(unarchiver->error(), std::nullopt);
        return tree;
    }
};

TEST_F(ShimViewModelsTest, TheArchiveNamesTheWrapperAndHoldsTheTreeUnderItsKey) {
    // A tree with both models absent is archived as the empty dictionary, not left out.
    EXPECT_EQ(archivedTree(kit::KeyedArchiver::archivedData(ShimViewModelsXPC(SettingsViewModels{}), true)), empty());
    const SettingsViewModels desktopOnly{SettingsViewModel{}, std::nullopt};
    // The flag is the opposite of the call above; the same decoding reads both archives.
    const auto tree = archivedTree(kit::KeyedArchiver::archivedData(ShimViewModelsXPC(desktopOnly), false));
    ASSERT_TRUE(tree);
    EXPECT_THAT(keysOf(*tree), ::testing::ElementsAre("desktop"));
    EXPECT_EQ(*tree, desktopOnly.encode());
}

TEST_F(ShimViewModelsTest, AnEncodingErrorIsLoggedAndLeavesTheKeyOut) {
    SettingsViewModels broken{SettingsViewModel{{minimalGroup()}, RefreshPolicy::default_, false}, std::nullopt};
    // A lone 0xC0 byte is never valid UTF-8, so writing the tree fails.
    broken.desktop->groups[0].localizedName = "\xC0";
    const kit::Bytes archive = kit::KeyedArchiver::archivedData(ShimViewModelsXPC(broken, &log), false);
    // The archive itself still decodes without error; only the tree's key is missing.
    EXPECT_EQ(archivedTree(archive), std::nullopt);
    // The log text carries the failure's description after the "[ShimXPC] encode error:" tag.
    EXPECT_EQ(test::logCount(log, "]   [ShimXPC] encode error: The data couldn’t be written because it isn’t in the "
                                  "correct format.\n"),
              1);
}

TEST_F(ShimViewModelsTest, AnotherCoderGetsNothing) {
    // Any Coder other than the keyed archiver makes encode log an error line and write nothing.
    struct OtherCoder final : kit::Coder {};
    OtherCoder coder;
    ShimViewModelsXPC(SettingsViewModels{}, &log).encode(coder);
    EXPECT_EQ(test::logCount(log, "]   [ShimXPC] encode error: coder is not NSKeyedArchiver\n"), 1);
}

TEST_F(ShimViewModelsTest, DecodingAWrapperStopsTheProcess) {
    // The threadsafe style re-runs the test binary for the death statement, so the child does not
    // start from a forked copy of this process's threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const kit::Bytes archive = kit::KeyedArchiver::archivedData(ShimViewModelsXPC(SettingsViewModels{}), false);
    // Unarchiving the wrapper calls its decode, which stops the process with this message.
    EXPECT_DEATH(
        {
            auto unarchiver = kit::KeyedUnarchiver::forReading(archive);
            unarchiver->setRequiresSecureCoding(false);
            unarchiver->decodeObject(kit::rootObjectKey);
        },
        "SkyloomExtension/CodableShims: Fatal error: decode not needed");
}

}  // namespace
}  // namespace vividra::extension
