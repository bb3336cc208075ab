/*
 * Exercises the store-schema check, the advisory's version blocking and permitted keys, and the
 * availability state that combines both with the store. The schema check returns either supported
 * or an unknown layout carrying one reason, and the first test pins which reason wins when several
 * apply. Availability consults the advisory first, then the store, and only a well-formed advisory
 * contributes permitted keys. The last test points the configuration directory at a temporary
 * folder to control the version setting that is read.
 */
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/FileSystem/UserDefaults.hpp"
#include "Support/Environment.hpp"
#include "Support/TempDir.hpp"
#include "WallpaperCore/SystemWallpaper/WallpaperStoreCompatibility.hpp"

using namespace vividra;
namespace plist = vividra::platform::plist;
using WallpaperStoreSchema::Verdict;
using NativeDesktopAvailability::State;

namespace {

// The smallest record the check accepts: a Desktop dictionary and no Type.
const plist::Dictionary kRecord{{"Desktop", plist::Dictionary{}}};

// Starts from a valid SystemDefault and inserts or overwrites keys, so each case breaks exactly
// one thing.
plist::Dictionary storeWith(std::initializer_list<std::pair<const std::string, plist::Value>> extra) {
    plist::Dictionary store{{"SystemDefault", kRecord}};
    for (const auto& [key, value] : extra) store.insert_or_assign(key, value);
    return store;
}

NativeDesktopAdvisory advisory(std::vector<std::string> blocked, std::optional<std::string> message = std::nullopt,
                               std::optional<std::vector<std::string>> permitted = std::nullopt) {
    return NativeDesktopAdvisory{
        .blockedVersions = std::move(blocked), .permittedStoreKeys = std::move(permitted), .message = std::move(message)};
}

constexpr const char* kOwn = "Vividra will animate your desktop with its own renderer instead.";

}  // namespace

// Unknown top-level keys are reported first, naming the smallest ('a' before 'b'; 'Zed' before a
// bad SystemDefault). Next come the shapes of SystemDefault, AllSpacesAndDisplays (only a
// dictionary or "$null"), Displays and Spaces. Record contents come last: Type must be the text
// "linked" or "individual" in exact case, and a record needs a Desktop, Idle or Linked dictionary.
TEST(WallpaperStoreSchema, EveryReasonInItsOrder) {
    struct Case {
        const char* name;
        plist::Dictionary store;
        std::string reason;
    };
    const plist::Dictionary badType{{"Type", "shared"}, {"Desktop", plist::Dictionary{}}};
    const plist::Dictionary noSurface{{"Desktop", "$null"}};
    // Record checks follow the byte order of their labels: "AllSpacesAndDisplays" before
    // "Displays[..]" before "Spaces[..]" before "SystemDefault". That is why a bad
    // AllSpacesAndDisplays is reported ahead of a SystemDefault with no surface.
    const Case cases[] = {
        {"empty", {}, "'SystemDefault' is missing or is not a dictionary"},
        {"unknown keys, smallest named", storeWith({{"b", 1}, {"a", 2}}), "unknown top-level key 'a'"},
        {"unknown key before a bad SystemDefault", {{"Zed", 1}, {"SystemDefault", "$null"}}, "unknown top-level key 'Zed'"},
        {"SystemDefault $null", {{"SystemDefault", "$null"}}, "'SystemDefault' is missing or is not a dictionary"},
        {"AllSpacesAndDisplays empty text", storeWith({{"AllSpacesAndDisplays", ""}}),
         "'AllSpacesAndDisplays' is neither a dictionary nor $null"},
        {"AllSpacesAndDisplays number", storeWith({{"AllSpacesAndDisplays", 3}}),
         "'AllSpacesAndDisplays' is neither a dictionary nor $null"},
        {"Displays holding a text", storeWith({{"Displays", plist::Dictionary{{"D1", kRecord}, {"D2", "x"}}}}),
         "'Displays' is not a dictionary of display records"},
        {"Displays a list", storeWith({{"Displays", plist::Array{}}}), "'Displays' is not a dictionary of display records"},
        {"Spaces holding a text", storeWith({{"Spaces", plist::Dictionary{{"S", "x"}}}}),
         "'Spaces' is not a dictionary of space records"},
        {"space Default not a dictionary", storeWith({{"Spaces", plist::Dictionary{{"S", plist::Dictionary{{"Default", 1}}}}}}),
         "'Spaces[S].Default' is not a dictionary"},
        {"space Displays not records",
         storeWith({{"Spaces", plist::Dictionary{{"S", plist::Dictionary{{"Displays", plist::Dictionary{{"D", 1}}}}}}}}),
         "'Spaces[S].Displays' is not a dictionary of display records"},
        {"unknown type", {{"SystemDefault", badType}},
         "'SystemDefault.Type' is 'shared', which this build does not know how to rewrite"},
        {"type in another case", {{"SystemDefault", plist::Dictionary{{"Type", "Linked"}, {"Linked", plist::Dictionary{}}}}},
         "'SystemDefault.Type' is 'Linked', which this build does not know how to rewrite"},
        {"type a number", {{"SystemDefault", plist::Dictionary{{"Type", 1}, {"Desktop", plist::Dictionary{}}}}},
         "'SystemDefault.Type' is not a string"},
        {"no surface", {{"SystemDefault", noSurface}}, "'SystemDefault' has no Desktop, Idle or Linked record"},
        {"records in label order: AllSpacesAndDisplays first",
         {{"SystemDefault", noSurface}, {"AllSpacesAndDisplays", badType}},
         "'AllSpacesAndDisplays.Type' is 'shared', which this build does not know how to rewrite"},
        {"display record before space records",
         storeWith({{"Displays", plist::Dictionary{{"D9", noSurface}}},
                    {"Spaces", plist::Dictionary{{"S", plist::Dictionary{{"Default", badType}}}}}}),
         "'Displays[D9]' has no Desktop, Idle or Linked record"},
        {"space display record",
         storeWith({{"Spaces", plist::Dictionary{{"S", plist::Dictionary{{"Default", kRecord},
                                                                         {"Displays", plist::Dictionary{{"D", noSurface}}}}}}}}),
         "'Spaces[S].Displays[D]' has no Desktop, Idle or Linked record"},
    };
    for (const Case& c : cases) {
        // No permitted keys are passed, so every extra top-level key counts as unknown.
        EXPECT_EQ(WallpaperStoreSchema::inspect(c.store, {}), Verdict::unknownLayout(c.reason)) << c.name;
    }
}

TEST(WallpaperStoreSchema, KnownLayoutsAreSupported) {
    const plist::Dictionary linked{{"Type", "linked"}, {"Linked", plist::Dictionary{}}};
    const plist::Dictionary individual{{"Type", "individual"}, {"Desktop", plist::Dictionary{}}, {"Idle", "$null"}};
    // Surfaces may be "$null" while another is a dictionary; a display record may hold only Idle;
    // a space may have neither Default nor Displays.
    const plist::Dictionary stores[] = {
        {{"SystemDefault", linked}},
        storeWith({{"AllSpacesAndDisplays", "$null"}}),
        storeWith({{"AllSpacesAndDisplays", individual},
                   {"Displays", plist::Dictionary{{"D1", linked}, {"D2", plist::Dictionary{{"Idle", plist::Dictionary{}}}}}},
                   {"Spaces", plist::Dictionary{{"S", plist::Dictionary{{"Default", linked},
                                                                        {"Displays", plist::Dictionary{{"D1", individual}}}}},
                                                {"T", plist::Dictionary{}}}}}),
    };
    for (const auto& store : stores) EXPECT_TRUE(WallpaperStoreSchema::inspect(store, {}).isSupported());

    // Permitted extra keys are never looked at.
    const auto extra = storeWith({{"b", plist::Array{1, "x"}}, {"a", plist::Data{}}});
    // Permitted keys pass whatever their values, and supported() carries no detail.
    EXPECT_EQ(WallpaperStoreSchema::inspect(extra, {"a", "b"}), Verdict::supported());
    EXPECT_EQ(Verdict::supported().detail(), std::nullopt);
}

TEST(NativeDesktopAdvisory, BlocksByWholeComponents) {
    struct Case {
        const char* blocked;
        const char* system;
        bool blocks;
    };
    // An entry blocks when its dot-separated parts equal the system version's leading parts.
    // "26.1" blocks "26.1.2" but not "26.10.0"; "026" is not "26", so parts compare as text. An
    // entry longer than the version does not match, and "26..0" is expected to count as blocked by
    // "26.0".
    const Case cases[] = {
        {"26", "26.0.0", true},     {"26", "26.4.1", true},       {"26.1", "26.1.0", true},
        {"26.1", "26.1.2", true},   {"26.1", "26.10.0", false},   {"26.1", "26.0.0", false},
        {"26.0.0.1", "26.0.0", false}, {"026", "26.0.0", false},  {"26", "27.0.0", false},
        {"26.0", "26..0", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(advisory({c.blocked}).blocks(c.system), c.blocks) << c.blocked << " on " << c.system;
    }
    // One blocking entry among several is enough, and an empty list blocks nothing.
    EXPECT_TRUE(advisory({"25", "26.0"}).blocks("26.0.1"));
    EXPECT_FALSE(advisory({}).blocks("26.0.1"));
    // Duplicate permitted keys collapse into a set, and an absent list gives an empty set.
    EXPECT_EQ(advisory({}, {}, std::vector<std::string>{"a", "b", "a"}).permittedKeys(), (std::set<std::string>{"a", "b"}));
    EXPECT_TRUE(advisory({}).permittedKeys().empty());
}

// A block without a message gets a fixed detail and a generic guidance text. A block with a
// message uses the message followed by a space as the guidance prefix. Every guidance text ends
// with the same closing sentence.
TEST(NativeDesktopAvailability, StatesAndTheirTexts) {
    const State blockedSilently = NativeDesktopAvailability::state("26.0.1", advisory({"26"}));
    EXPECT_EQ(blockedSilently, State::blockedByAdvisory(""));
    EXPECT_FALSE(blockedSilently.isAvailable());
    EXPECT_EQ(blockedSilently.detail(), "blocked by the published advisory");
    EXPECT_EQ(blockedSilently.guidance(),
              std::string("Vividra has turned off macOS desktop integration on this version of macOS. ") + kOwn);

    const State blocked = NativeDesktopAvailability::state("26.0.1", advisory({"26"}, "Known problem."));
    EXPECT_EQ(blocked.guidance(), std::string("Known problem. ") + kOwn);

    // An unknown store layout shows the schema reason as its detail.
    const State unknown = State::unknownStoreLayout("unknown top-level key 'x'");
    EXPECT_EQ(unknown.detail(), "unknown top-level key 'x'");
    EXPECT_EQ(unknown.guidance(),
              std::string("This version of macOS stores its wallpaper settings in a layout Vividra does not recognise, "
                          "so it has left them untouched. ") +
                  kOwn);

    EXPECT_TRUE(NativeDesktopAvailability::state("26.0.1", std::nullopt).isAvailable());
    EXPECT_TRUE(NativeDesktopAvailability::state("27.0.0", advisory({"26"})).isAvailable());
    EXPECT_EQ(State::available().detail(), std::nullopt);
    EXPECT_EQ(State::available().guidance(), std::nullopt);
    // One malformed version makes the whole advisory count as none.
    EXPECT_TRUE(NativeDesktopAvailability::state("26.0.1", advisory({"26", "26.x"})).isAvailable());
}

// The advisory is consulted before the store. With no advisory, a damaged store yields the schema
// reason unchanged.
TEST(NativeDesktopAvailability, WithTheStore) {
    const auto extra = storeWith({{"Extra", 1}});
    const plist::Dictionary damaged;
    // Blocked wins over a damaged store.
    EXPECT_EQ(NativeDesktopAvailability::state("26.0.1", advisory({"26"}), damaged), State::blockedByAdvisory(""));
    EXPECT_EQ(NativeDesktopAvailability::state("27.0.0", std::nullopt, damaged),
              State::unknownStoreLayout("'SystemDefault' is missing or is not a dictionary"));
    EXPECT_EQ(NativeDesktopAvailability::state("27.0.0", std::nullopt, extra),
              State::unknownStoreLayout("unknown top-level key 'Extra'"));
    // A well-formed advisory that blocks nothing can still permit keys; an ill-formed one cannot.
    EXPECT_TRUE(NativeDesktopAvailability::state("27.0.0", advisory({}, {}, std::vector<std::string>{"Extra"}), extra)
                    .isAvailable());
    // "26.x" makes this advisory ill-formed, so its permitted "Extra" is dropped and the key is
    // reported as unknown.
    EXPECT_EQ(NativeDesktopAvailability::state("27.0.0", advisory({"26.x"}, {}, std::vector<std::string>{"Extra"}), extra),
              State::unknownStoreLayout("unknown top-level key 'Extra'"));
    EXPECT_TRUE(NativeDesktopAvailability::state("27.0.0", std::nullopt, storeWith({})).isAvailable());
}

// The version is read as the "WallpaperPlatformVersion" setting from a JSON user-defaults file
// under the configuration directory. Without the file the result is "15.0.0", and a two-part value
// "26.1" is returned with a third part added, as "26.1.0".
TEST(NativeDesktopAvailability, SystemVersionIsTheStandInPlatformSetting) {
    test::TempDir temp;
    test::ScopedEnvironment config("XDG_CONFIG_HOME");
    config.set(temp.path().string());
    EXPECT_EQ(NativeDesktopAvailability::currentSystemVersion(), "15.0.0");  // below the system path
    platform::JsonFileUserDefaults(temp / "vov.azizid.Adarevo.json").set("WallpaperPlatformVersion", "26.1");
    EXPECT_EQ(NativeDesktopAvailability::currentSystemVersion(), "26.1.0");
}
