/*
 * Exercises the rewrite that puts the managed choice on one surface of the wallpaper store. It
 * covers splitting linked records, per-display and all-display targets, and folding the
 * system-wide record into each display. Anything the rewrite cannot handle must be refused with
 * one user-facing message, a binary round-trip must keep permitted extra keys, and matches and
 * showsOnAll must read the choice back. apply fixes the choice, connected displays and time, so
 * cases vary only the store, surface, targets and all-displays flag. written builds the exact
 * expected entry, and record fetches nested dictionaries, failing the test instead of crashing
 * when one is absent.
 */
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Support/ErrorText.hpp"
#include "WallpaperCore/SystemWallpaper/NativeDesktopConfiguration.hpp"
#include "WallpaperCore/SystemWallpaper/NativeWallpaperSelection.hpp"
#include "WallpaperCore/SystemWallpaper/WallpaperStoreCompatibility.hpp"

using namespace vividra;
namespace plist = vividra::platform::plist;
using NativeWallpaperSelection::Surface;

namespace {

// kNow has a fractional second and is compared by equality in written(), while kBefore marks
// entries the rewrite left alone.
const plist::Date kNow{800'000'000.5};
const plist::Date kBefore{700'000'000.0};
// The displays passed as connected to every rewrite; in all-display rewrites each of them ends up
// with a display record.
const std::set<std::string> kConnected{"D1", "D2"};

// An untouched surface is recognised by its Content.Name and its older LastSet.
plist::Dictionary entry(std::string name) {
    return plist::Dictionary{{"Content", plist::Dictionary{{"Name", std::move(name)}}}, {"LastSet", kBefore}};
}

// The surface entry a rewrite writes for the choice "skyloom-desktop" at kNow.
plist::Dictionary written(std::string_view choice = "skyloom-desktop") {
    // Equality is exact: one choice with provider, configuration as Data and an empty Files list,
    // plus Shuffle "$null", an empty values dictionary, and LastSet and LastUse at kNow. Any extra
    // or missing key fails the comparison.
    return plist::Dictionary{
        {"Content",
         plist::Dictionary{
             {"Choices", plist::Array{plist::Dictionary{{"Provider", "vov.azizid.Adarevo.extension"},
                                                        {"Configuration", plist::Data{{choice.begin(), choice.end()}}},
                                                        {"Files", plist::Array{}}}}},
             {"Shuffle", "$null"},
             {"EncodedOptionValues", plist::Dictionary{{"values", plist::Dictionary{}}}},
         }},
        {"LastSet", kNow},
        {"LastUse", kNow},
    };
}

// One Linked entry serves both surfaces; the rewrite must split it into separate Desktop and Idle
// entries.
plist::Dictionary linkedRecord(std::string name) {
    return plist::Dictionary{{"Type", "linked"}, {"Linked", entry(std::move(name))}};
}

plist::Dictionary apply(const plist::Dictionary& store, Surface surface, std::set<std::string> targets,
                        bool allDisplays) {
    return NativeWallpaperSelection::applying(store, surface, "skyloom-desktop", targets, kConnected, allDisplays, kNow);
}

// The dictionary under `key`; a test failure (and an empty one) when there is none.
const plist::Dictionary& record(const plist::Dictionary& store, std::string_view key) {
    // The static empty dictionary keeps the returned reference valid after a failed lookup, so the
    // calling expectation can still run.
    static const plist::Dictionary none;
    const plist::Dictionary* found = plist::find<plist::Dictionary>(store, key);
    if (found == nullptr) {
        ADD_FAILURE() << "no dictionary under " << key;
        return none;
    }
    return *found;
}

}  // namespace

// The linked SystemDefault becomes "individual". The chosen surface receives written(), and the
// other surface keeps the former Linked entry X. The unrelated top-level "Extra" key is carried
// over unchanged, and an empty "Spaces" is added.
TEST(NativeWallpaperSelection, LinkedRecordIsSplitAndOneSurfaceReplaced) {
    const plist::Dictionary store{{"SystemDefault", linkedRecord("X")}, {"Extra", plist::Data{{1, 2, 3}}}};

    const auto desktop = apply(store, Surface::desktop, kConnected, true);
    EXPECT_EQ(record(desktop, "SystemDefault"),
              (plist::Dictionary{{"Type", "individual"}, {"Desktop", written()}, {"Idle", entry("X")}}));
    EXPECT_EQ(desktop.at("Extra"), plist::Value(plist::Data{{1, 2, 3}}));  // carried over
    EXPECT_EQ(desktop.at("Spaces"), plist::Value(plist::Dictionary{}));
    // Every connected display gets a rewritten copy of SystemDefault.
    EXPECT_EQ(record(desktop, "Displays").size(), 2u);

    // Writing the screen saver writes "Idle", and Desktop keeps X, mirroring the desktop case.
    const auto idle = apply(store, Surface::screenSaver, kConnected, true);
    EXPECT_EQ(record(idle, "SystemDefault"),
              (plist::Dictionary{{"Type", "individual"}, {"Desktop", entry("X")}, {"Idle", written()}}));
}

// The per-display rewrite targets D1 only, and the store has no AllSpacesAndDisplays.
TEST(NativeWallpaperSelection, PerDisplayRewriteWithoutSystemWideRecord) {
    const plist::Dictionary store{
        {"SystemDefault", linkedRecord("X")},
        {"Displays", plist::Dictionary{{"D2", plist::Dictionary{{"Type", "shared"}}}}},
        {"Spaces", plist::Dictionary{{"S", plist::Dictionary{{"Displays", plist::Dictionary{{"D1", linkedRecord("Y")}}}}},
                                     {"T", plist::Dictionary{}}}},
    };
    const auto result = apply(store, Surface::desktop, {"D1"}, false);
    EXPECT_EQ(record(result, "SystemDefault"), linkedRecord("X"));  // untouched
    const auto& displays = record(result, "Displays");
    // D1 had no record under Displays, so its rewrite starts from SystemDefault's linked X.
    EXPECT_EQ(*displays.at("D1").as<plist::Dictionary>(),
              (plist::Dictionary{{"Type", "individual"}, {"Desktop", written()}, {"Idle", entry("X")}}));
    // A record outside the work list is neither checked nor changed.
    EXPECT_EQ(*displays.at("D2").as<plist::Dictionary>(), (plist::Dictionary{{"Type", "shared"}}));
    const auto& spaces = record(result, "Spaces");
    const auto& s = *spaces.at("S").as<plist::Dictionary>();
    // The space's own D1 record is the base here, so Idle keeps Y rather than SystemDefault's X.
    EXPECT_EQ(*record(s, "Displays").at("D1").as<plist::Dictionary>(),
              (plist::Dictionary{{"Type", "individual"}, {"Desktop", written()}, {"Idle", entry("Y")}}));
    // No Default record is created for a space that lacked one.
    EXPECT_EQ(s.count("Default"), 0u);
    // Every space holds "Displays", empty when it had none.
    EXPECT_EQ(*spaces.at("T").as<plist::Dictionary>(), (plist::Dictionary{{"Displays", plist::Dictionary{}}}));
}

// When AllSpacesAndDisplays is a dictionary, a per-display rewrite sets it to "$null" and copies
// it into SystemDefault, into every top-level display record (connected ones plus Old, whose own
// record is replaced), and into each space's Default and connected displays. Only target D1 gets
// its Desktop replaced.
TEST(NativeWallpaperSelection, PerDisplayRewriteMovesTheSystemWideRecordIntoEachDisplay) {
    const plist::Dictionary all{{"Type", "individual"}, {"Desktop", entry("R")}, {"Idle", entry("I")}};
    const plist::Dictionary store{
        {"SystemDefault", linkedRecord("X")},
        {"AllSpacesAndDisplays", all},
        {"Displays", plist::Dictionary{{"Old", linkedRecord("Z")}}},
        {"Spaces", plist::Dictionary{{"S", plist::Dictionary{{"Default", linkedRecord("Q")},
                                                             {"Displays", plist::Dictionary{{"D1", linkedRecord("Y")}}}}}}},
    };
    const auto result = apply(store, Surface::desktop, {"D1"}, false);
    EXPECT_EQ(result.at("AllSpacesAndDisplays"), plist::Value("$null"));
    EXPECT_EQ(record(result, "SystemDefault"), all);
    // all is already "individual", so only Desktop changes and Idle keeps I.
    plist::Dictionary target = all;
    target["Desktop"] = written();
    EXPECT_EQ(record(result, "Displays"),
              (plist::Dictionary{{"D1", target}, {"D2", all}, {"Old", all}}));
    const auto& space = *record(result, "Spaces").at("S").as<plist::Dictionary>();
    EXPECT_EQ(record(space, "Default"), all);
    EXPECT_EQ(record(space, "Displays"), (plist::Dictionary{{"D1", target}, {"D2", all}}));
}

// With allDisplays, every record is rewritten from its own content. SystemDefault is split from X,
// AllSpacesAndDisplays from A (and stays a dictionary), and the space Default from Q.
TEST(NativeWallpaperSelection, AllDisplaysRewritesEverything) {
    const plist::Dictionary store{
        {"SystemDefault", linkedRecord("X")},
        {"AllSpacesAndDisplays", linkedRecord("A")},
        {"Displays", plist::Dictionary{{"Old", plist::Dictionary{{"Type", 7}, {"Idle", entry("O")}}}}},
        {"Spaces", plist::Dictionary{{"S", plist::Dictionary{{"Default", linkedRecord("Q")}}}}},
    };
    const auto result = apply(store, Surface::desktop, kConnected, true);
    const auto rewritten = [](const char* name) {
        return plist::Dictionary{{"Type", "individual"}, {"Desktop", written()}, {"Idle", entry(name)}};
    };
    EXPECT_EQ(record(result, "SystemDefault"), rewritten("X"));
    EXPECT_EQ(record(result, "AllSpacesAndDisplays"), rewritten("A"));
    // Targets without a record start from AllSpacesAndDisplays; a "Type" that is no text is overwritten.
    EXPECT_EQ(record(result, "Displays"),
              (plist::Dictionary{{"D1", rewritten("A")}, {"D2", rewritten("A")}, {"Old", rewritten("O")}}));
    const auto& space = *record(result, "Spaces").at("S").as<plist::Dictionary>();
    EXPECT_EQ(record(space, "Default"), rewritten("Q"));

    // "$null" stays "$null".
    plist::Dictionary none = store;
    none["AllSpacesAndDisplays"] = "$null";
    EXPECT_EQ(apply(none, Surface::desktop, kConnected, true).at("AllSpacesAndDisplays"), plist::Value("$null"));
}

// refused returns the text of the Failure thrown by applying. Every case must yield the same
// message, so the user never sees which check failed.
TEST(NativeWallpaperSelection, RefusesWhatItCannotRewrite) {
    const plist::Dictionary good{{"SystemDefault", linkedRecord("X")}};
    const auto refused = [](const plist::Dictionary& store, std::set<std::string> targets, bool all,
                            std::string_view choice = "skyloom-desktop") {
        return test::errorText<NativeWallpaperSelection::Failure>([&] {
            NativeWallpaperSelection::applying(store, Surface::desktop, choice, targets, kConnected, all, kNow);
        });
    };
    const std::string text = "macOS wallpaper settings use an unsupported layout. Your existing selection was preserved.";
    // The first four refusals are: no targets, a target (D3) that is not connected, allDisplays
    // with a target set smaller than the connected set, and an empty choice.
    EXPECT_EQ(refused(good, {}, false), text);
    EXPECT_EQ(refused(good, {"D3"}, false), text);
    EXPECT_EQ(refused(good, {"D1"}, true), text);
    EXPECT_EQ(refused(good, {"D1"}, false, ""), text);
    // The next refusals cover the store shape: SystemDefault missing or "$null",
    // AllSpacesAndDisplays a number, a display record that is not a dictionary, and a space
    // Default that is not a dictionary.
    EXPECT_EQ(refused({}, {"D1"}, false), text);
    EXPECT_EQ(refused({{"SystemDefault", "$null"}}, {"D1"}, false), text);
    EXPECT_EQ(refused({{"SystemDefault", linkedRecord("X")}, {"AllSpacesAndDisplays", 1}}, {"D1"}, false), text);
    EXPECT_EQ(refused({{"SystemDefault", linkedRecord("X")}, {"Displays", plist::Dictionary{{"D1", 1}}}}, {"D1"}, false),
              text);
    EXPECT_EQ(refused({{"SystemDefault", linkedRecord("X")}, {"Spaces", plist::Dictionary{{"S", plist::Dictionary{{"Default", 1}}}}}},
                      {"D1"}, false),
              text);
    // Rewritten records: an unknown type, or nothing left to hold the surfaces.
    EXPECT_EQ(refused({{"SystemDefault", plist::Dictionary{{"Type", "shared"}, {"Desktop", plist::Dictionary{}}}}}, {"D1"},
                      false),
              text);
    // Linked is "$null" and there is no Desktop or Idle, so the rewritten record has no surface
    // left to hold the choice.
    EXPECT_EQ(refused({{"SystemDefault", plist::Dictionary{{"Linked", "$null"}}}}, {"D1"}, false), text);
    // The raw value is the store key, matched case-sensitively: "Idle" maps to the screen saver,
    // "idle" to nothing.
    EXPECT_EQ(fromRawValue<Surface>("Idle"), Surface::screenSaver);
    EXPECT_EQ(fromRawValue<Surface>("idle"), std::nullopt);
}

// The extra value mixes a date, bytes and an array of mixed types, so the binary writer and parser
// must preserve every one of these kinds.
TEST(NativeWallpaperSelection, BinaryStoreRoundTripKeepsPermittedKeys) {
    const plist::Value extra = plist::Dictionary{{"when", plist::Date{812'345'678.25}},
                                                 {"blob", plist::Data{{0, 0xFE, 7}}},
                                                 {"list", plist::Array{"$null", std::int64_t{-1}, 2.5, true}}};
    const plist::Dictionary original{{"SystemDefault", linkedRecord("X")}, {"Vendor", extra}};
    const plist::Dictionary read = *plist::parseDictionary(plist::writeBinary(original));
    const NativeDesktopAdvisory advisory{.blockedVersions = {}, .permittedStoreKeys = std::vector<std::string>{"Vendor"},
                                         .message = std::nullopt};
    // The advisory permits "Vendor", so the store counts as available. ASSERT stops here because
    // every later check assumes the store is rewritable.
    ASSERT_TRUE(NativeDesktopAvailability::state("26.0.0", advisory, read).isAvailable());

    const auto rewritten = apply(read, Surface::desktop, {"D1"}, false);
    const plist::Dictionary reread = *plist::parseDictionary(plist::writeBinary(rewritten));
    EXPECT_EQ(reread.at("Vendor"), extra);
    const auto& desktop = record(record(record(reread, "Displays"), "D1"), "Desktop");
    const plist::Array* choices = record(desktop, "Content").at("Choices").as<plist::Array>();
    // ASSERT guards front() below: the list must exist and hold exactly the one written choice.
    ASSERT_TRUE(choices != nullptr && choices->size() == 1u);
    const plist::Dictionary* choice = choices->front().as<plist::Dictionary>();
    ASSERT_NE(choice, nullptr);
    EXPECT_EQ(choice->at("Configuration"),
              plist::Value(plist::Data{{'s', 'k', 'y', 'l', 'o', 'o', 'm', '-', 'd', 'e', 's', 'k', 't', 'o', 'p'}}));
    // Only D1 is configured. D2 has no record of its own and resolves to SystemDefault's linked X,
    // which holds no managed choice.
    EXPECT_EQ(NativeDesktopSelection::configuredDisplays(reread, kConnected), std::set<std::string>{"D1"});
}

// A record matches when its surface entry (or Linked, when the Desktop key is absent or not a
// dictionary) has Content.Choices holding a dictionary with the exact provider and configuration
// bytes equal to the choice. Text configurations, other bytes, another letter case, a
// non-dictionary choice anywhere in the list, or non-dictionary content all fail.
TEST(NativeWallpaperSelection, ReadBackMatchesOnlyTheExtensionsChoiceAsDataOnTheSurface) {
    const auto choiceEntry = [](plist::Value provider, plist::Value configuration) {
        return plist::Dictionary{{"Provider", std::move(provider)}, {"Configuration", std::move(configuration)}};
    };
    const auto surfaceWith = [](plist::Array choices) {
        return plist::Dictionary{{"Content", plist::Dictionary{{"Choices", std::move(choices)}}}};
    };
    const plist::Value ours = choiceEntry("vov.azizid.Adarevo.extension", plist::Data{{'v', '1'}});
    struct Case {
        const char* what;
        plist::Dictionary record;
        bool matches;
    };
    const std::vector<Case> cases{
        {"desktop entry", {{"Desktop", surfaceWith({ours})}}, true},
        {"among other choices", {{"Desktop", surfaceWith({choiceEntry("other", plist::Data{{'v', '1'}}), ours})}}, true},
        {"linked entry", {{"Linked", surfaceWith({ours})}}, true},
        {"desktop entry not a dictionary, linked one is", {{"Desktop", "$null"}, {"Linked", surfaceWith({ours})}}, true},
        {"only the idle surface", {{"Idle", surfaceWith({ours})}}, false},
        {"configuration as text", {{"Desktop", surfaceWith({choiceEntry("vov.azizid.Adarevo.extension", "v1")})}}, false},
        {"another configuration", {{"Desktop", surfaceWith({choiceEntry("vov.azizid.Adarevo.extension", plist::Data{{'v', '2'}})})}}, false},
        {"provider in another case", {{"Desktop", surfaceWith({choiceEntry("VOV.azizid.Adarevo.extension", plist::Data{{'v', '1'}})})}}, false},
        {"a choice that is no dictionary", {{"Desktop", surfaceWith({ours, "x"})}}, false},
        {"content not a dictionary", {{"Desktop", plist::Dictionary{{"Content", "$null"}}}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(NativeWallpaperSelection::matches(&c.record, Surface::desktop, "v1"), c.matches);
    }
    // A null record pointer, meaning the display has no record, never matches.
    EXPECT_FALSE(NativeWallpaperSelection::matches(nullptr, Surface::desktop, "v1"));
    const plist::Dictionary idle{{"Idle", surfaceWith({ours})}};
    EXPECT_TRUE(NativeWallpaperSelection::matches(&idle, Surface::screenSaver, "v1"));

    // Targets without their own record are judged by "AllSpacesAndDisplays", else "SystemDefault".
    const plist::Dictionary shown{{"Desktop", surfaceWith({ours})}};
    const plist::Dictionary other{{"Desktop", surfaceWith({})}};
    const plist::Dictionary store{{"SystemDefault", shown}, {"Displays", plist::Dictionary{{"D1", shown}, {"D2", other}}}};
    // D1 matches through its own record, and D3, which has none, matches through SystemDefault.
    EXPECT_TRUE(NativeWallpaperSelection::showsOnAll(store, {"D1", "D3"}, Surface::desktop, "v1"));
    // D2's own record has an empty choice list, so one failing target makes the whole set fail.
    EXPECT_FALSE(NativeWallpaperSelection::showsOnAll(store, {"D1", "D2"}, Surface::desktop, "v1"));
    plist::Dictionary withAll = store;
    withAll["AllSpacesAndDisplays"] = other;
    // For D3, AllSpacesAndDisplays takes precedence over SystemDefault; it holds no choice, so the
    // result is false even though SystemDefault matches.
    EXPECT_FALSE(NativeWallpaperSelection::showsOnAll(withAll, {"D3"}, Surface::desktop, "v1"));
}
