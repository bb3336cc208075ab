/*
 * Tests for VerificationLedger, which maps standardized absolute file paths to the digest, byte
 * count, modification time and recording time under which a file passed verification. isVerified
 * trusts an entry only while the asset's digest and size and the file's current size and
 * modification time all equal what record stored. state() reads the file values from disk. save
 * writes compact JSON under schema 1, while load turns any unreadable, mistyped or other-schema
 * file into an empty ledger. A record with a file state trims the ledger to capacity by dropping
 * the oldest recording times.
 */
#include <cctype>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Support/CatalogSamples.hpp"
#include "Support/TempDir.hpp"
#include "WallpaperCore/Support/Files.hpp"
#include "WallpaperCore/Support/Json.hpp"
#include "WallpaperCore/Delivery/VerificationLedger.hpp"

using namespace vividra;
namespace fs = std::filesystem;
using FileState = VerificationLedger::FileState;

namespace {

// The seed selects a digest from test::sampleDigest. Using that digest in the path too gives each
// seed its own asset path.
MediaAsset assetOf(std::uint32_t seed, std::int64_t bytes) {
    const std::string digest = test::sampleDigest(seed);
    return MediaAsset{.path = "assets/" + digest + ".mp4", .bytes = bytes, .sha256 = digest};
}

// A ledger of `count` entries "/media/<i>.mp4" recorded at 1000 + i.
VerificationLedger ledgerOf(std::size_t count) {
    VerificationLedger ledger;
    for (std::size_t i = 0; i < count; ++i) {
        // Recording times rise with i, so /media/0.mp4 is always the oldest entry and trimming
        // removes the lowest numbers first.
        ledger.entries.emplace("/media/" + std::to_string(i) + ".mp4",
                               VerificationLedger::Entry{.sha256 = test::sampleDigest(1),
                                                         .bytes = 10,
                                                         .modified = 5.0,
                                                         .recorded = 1000.0 + static_cast<double>(i)});
    }
    return ledger;
}

// Shifts the file's modification time by sinceNow from its current value. A negative count moves
// it into the past.
void setModificationTime(const fs::path& file, std::chrono::seconds sinceNow) {
    fs::last_write_time(file, fs::last_write_time(file) + sinceNow);
}

TEST(VerificationLedger, SavesCompactlyWithEscapedSolidusAndLoadsBackExactly) {
    test::TempDir dir;
    VerificationLedger ledger;
    const MediaAsset asset = assetOf(7, 42);
    // Times whose shortest text needs all 17 digits must come back bit for bit.
    ledger.record("/data/Downloads/a.mp4", asset, FileState{.bytes = 42, .modified = 1700000000.123456789},
                  0.1 + 0.2);
    ledger.record("/data/Downloads/b.mp4", asset, FileState{.bytes = 42, .modified = 1.0}, 1712345678.987654321);

    const fs::path file = dir / "nested" / "folder" / "verified-assets.json";  // missing folders are made
    ledger.save(file);
    const std::string text = files::read(file);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(text.find(' '), std::string::npos);
    // Every slash in a key is written as \/, so the plain text "a/" must not appear. Parsing
    // unescapes it, which is why the lookups further down use plain slashes.
    EXPECT_NE(text.find(R"("\/data\/Downloads\/a.mp4":{)"), std::string::npos) << text;
    EXPECT_EQ(text.find("a/"), std::string::npos) << "every solidus is escaped";
    EXPECT_NE(text.find(R"("schema":1)"), std::string::npos);

    // The loaded ledger must equal the recorded one. Both times whose shortest text needs 17
    // significant digits, 0.1 + 0.2 among them, must come back exactly.
    const VerificationLedger loaded = VerificationLedger::load(file);
    EXPECT_EQ(loaded, ledger);
    EXPECT_EQ(loaded.entries.at("/data/Downloads/a.mp4").modified, 1700000000.123456789);
    EXPECT_EQ(loaded.entries.at("/data/Downloads/a.mp4").recorded, 0.1 + 0.2);

    // The document is an ordinary JSON object with exactly the documented keys.
    const Json document = json::parse(text);
    // The top level holds only schema and entries. Each entry holds sha256, bytes, modified and
    // recorded.
    EXPECT_EQ(document.size(), 2u);
    EXPECT_EQ(document.at("entries").at("/data/Downloads/b.mp4"),
              (Json{{"sha256", asset.sha256}, {"bytes", 42}, {"modified", 1.0}, {"recorded", 1712345678.987654321}}));
}

// load never throws on a bad file and returns an empty ledger for each of these inputs: broken
// syntax, schema 2, schema given as text, a missing schema, missing or list-typed entries, an
// entry without recorded, fractional bytes, a null digest, or a top-level array. An absent path
// and a folder give an empty ledger too.
TEST(VerificationLedger, EveryUnreadableFileLoadsEmpty) {
    test::TempDir dir;
    const std::string entry = R"({"sha256":"ab","bytes":3,"modified":1.5,"recorded":2})";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"not JSON", "{\"schema\":1,"},
        {"schema 2", R"({"schema":2,"entries":{"\/a":)" + entry + "}}"},
        {"schema as text", R"({"schema":"1","entries":{}})"},
        {"no schema", R"({"entries":{}})"},
        {"no entries", R"({"schema":1})"},
        {"entries as a list", R"({"schema":1,"entries":[]})"},
        {"entry without recorded", R"({"schema":1,"entries":{"/a":{"sha256":"ab","bytes":3,"modified":1.5}}})"},
        {"fractional bytes", R"({"schema":1,"entries":{"/a":{"sha256":"ab","bytes":3.5,"modified":1,"recorded":2}}})"},
        {"null digest", R"({"schema":1,"entries":{"/a":{"sha256":null,"bytes":3,"modified":1,"recorded":2}}})"},
        {"a list at the top", "[]"},
    };
    for (const auto& [name, content] : cases) {
        const fs::path file = dir.write("ledger.json", content);
        EXPECT_EQ(VerificationLedger::load(file).count(), 0u) << name;
    }
    EXPECT_EQ(VerificationLedger::load(dir / "absent.json").count(), 0u);
    EXPECT_EQ(VerificationLedger::load(dir.path()).count(), 0u) << "a folder";

    // Unknown keys are ignored, integers are accepted as times.
    const fs::path file = dir.write("ledger.json", R"({"schema":1,"extra":true,"entries":{"\/a":)" +
                                                        entry.substr(0, entry.size() - 1) + R"(,"note":"x"}}})");
    const VerificationLedger ledger = VerificationLedger::load(file);
    ASSERT_EQ(ledger.count(), 1u);
    EXPECT_EQ(ledger.entries.at("/a"), (VerificationLedger::Entry{"ab", 3, 1.5, 2.0}));
}

// The schema 2 file loads empty, so the next save writes schema 1 with only the entry recorded
// since. The "/old" entry is dropped.
TEST(VerificationLedger, OtherSchemaIsReplacedOnlyByWhatIsRecordedSince) {
    test::TempDir dir;
    const fs::path file = dir.write(
        "verified-assets.json",
        R"({"schema":2,"entries":{"\/old":{"sha256":"ab","bytes":3,"modified":1.5,"recorded":2}}})");
    VerificationLedger ledger = VerificationLedger::load(file);
    ledger.record("/new.mp4", assetOf(1, 3), FileState{3, 9.0}, 10.0);
    ledger.save(file);
    const Json document = json::parse(files::read(file));
    EXPECT_EQ(document.at("schema"), 1);
    EXPECT_EQ(document.at("entries").size(), 1u);
    EXPECT_TRUE(document.at("entries").contains("/new.mp4"));
}

// Both saves must throw filesystem_error. The first needs a folder where a file stands, and the
// second treats an existing file as a folder. The existing file must keep its previous content.
TEST(VerificationLedger, FailedSaveLeavesTheFileAsItWas) {
    test::TempDir dir;
    dir.write("blocker", "a file where a folder is needed");
    VerificationLedger ledger;
    ledger.record("/x.mp4", assetOf(1, 3), FileState{3, 1.0}, 1.0);
    EXPECT_THROW(ledger.save(dir / "blocker" / "verified-assets.json"), fs::filesystem_error);

    const fs::path file = dir.write("verified-assets.json", "previous");
    EXPECT_THROW(ledger.save(file / "child"), fs::filesystem_error);
    EXPECT_EQ(files::read(file), "previous");
}

// state() gives the file size and the last write time as a double count of seconds on the system
// clock.
TEST(VerificationLedger, FileStateFollowsSizeAndModificationTime) {
    test::TempDir dir;
    const fs::path file = dir.write("clip.mp4", "12345");
    const auto first = VerificationLedger::state(file);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->bytes, 5);
    const double expected = std::chrono::duration<double>(
        std::chrono::file_clock::to_sys(fs::last_write_time(file)).time_since_epoch()).count();
    EXPECT_NEAR(first->modified, expected, 1e-6);
    EXPECT_GT(first->modified, 1.6e9);

    // Moving the time back 30 s must lower modified by exactly 30.0. A missing file gives nullopt
    // rather than throwing.
    setModificationTime(file, std::chrono::seconds(-30));
    const auto touched = VerificationLedger::state(file);
    ASSERT_TRUE(touched.has_value());
    EXPECT_EQ(touched->bytes, 5);
    EXPECT_EQ(touched->modified, first->modified - 30.0);
    EXPECT_EQ(VerificationLedger::state(dir / "absent.mp4"), std::nullopt);
}

// An entry matches only when the path standardizes to the recorded key and every value is equal.
// That means the asset digest with its letter case, the asset size, the file size and the
// modification time exactly. For example, 5.000001 against 5.0 fails, and an absent state never
// matches.
TEST(VerificationLedger, IsVerifiedOnlyWhenDigestSizesAndTimeAllMatch) {
    const MediaAsset asset = assetOf(3, 100);
    VerificationLedger ledger;
    EXPECT_FALSE(ledger.isVerified("/d/a.mp4", asset, FileState{100, 5.0})) << "empty ledger";
    ledger.record("/d/a.mp4", asset, FileState{100, 5.0}, 9.0);

    MediaAsset upperCase = asset;
    for (auto& c : upperCase.sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    ASSERT_NE(upperCase.sha256, asset.sha256);
    MediaAsset otherSize = asset;
    otherSize.bytes = 101;

    struct Case {
        const char* name;
        fs::path location;
        MediaAsset asset;
        std::optional<FileState> state;
        bool verified;
    };
    const std::vector<Case> cases = {
        {"all match", "/d/a.mp4", asset, FileState{100, 5.0}, true},
        {"same file spelled with . and ..", "/d/./x/../a.mp4", asset, FileState{100, 5.0}, true},
        {"touched: new time, same size", "/d/a.mp4", asset, FileState{100, 5.000001}, false},
        {"file size changed", "/d/a.mp4", asset, FileState{99, 5.0}, false},
        {"catalogue size changed", "/d/a.mp4", otherSize, FileState{100, 5.0}, false},
        {"digest differs in letter case", "/d/a.mp4", upperCase, FileState{100, 5.0}, false},
        {"other digest", "/d/a.mp4", assetOf(4, 100), FileState{100, 5.0}, false},
        {"no state", "/d/a.mp4", asset, std::nullopt, false},
        {"no entry", "/d/b.mp4", asset, FileState{100, 5.0}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ledger.isVerified(c.location, c.asset, c.state), c.verified) << c.name;
    }
}

// A record without a file state stores nothing. Paths are standardized before they become keys, so
// "/d/./a.mp4" and "/d//sub/../a.mp4" both become "/d/a.mp4", and the later call replaces the
// earlier entry.
TEST(VerificationLedger, RecordReplacesAndForgetRemovesUnderTheStandardizedPath) {
    VerificationLedger ledger;
    ledger.record("/d/a.mp4", assetOf(1, 10), std::nullopt, 1.0);
    EXPECT_EQ(ledger.count(), 0u) << "no file state, no entry";

    ledger.record("/d/./a.mp4", assetOf(1, 10), FileState{10, 1.0}, 1.0);
    ledger.record("/d//sub/../a.mp4", assetOf(2, 20), FileState{20, 2.0}, 2.0);
    ASSERT_EQ(ledger.count(), 1u);
    EXPECT_EQ(ledger.entries.at("/d/a.mp4"), (VerificationLedger::Entry{test::sampleDigest(2), 20, 2.0, 2.0}));

    // A relative path is taken from the current folder.
    const fs::path current = fs::current_path();
    ledger.record("rel/b.mp4", assetOf(1, 10), FileState{10, 1.0}, 3.0);
    EXPECT_TRUE(ledger.entries.contains((current / "rel" / "b.mp4").string()));

    // forget standardizes its path too, and forgetting an unknown path changes nothing. The one
    // entry left is the relative one.
    ledger.forget("/d/x/../a.mp4");
    ledger.forget("/d/never.mp4");
    EXPECT_EQ(ledger.count(), 1u);
    EXPECT_FALSE(ledger.entries.contains("/d/a.mp4"));
}

// The predicate is asked once for each of the 4 keys. A false answer removes the entry, so 1 and 3
// go while 0 and 2 stay.
TEST(VerificationLedger, PruneAsksOncePerEntry) {
    VerificationLedger ledger = ledgerOf(4);
    std::vector<std::string> asked;
    ledger.prune([&](const std::string& key) {
        asked.push_back(key);
        return key != "/media/1.mp4" && key != "/media/3.mp4";
    });
    EXPECT_EQ(asked.size(), 4u);
    EXPECT_EQ(ledger.count(), 2u);
    EXPECT_TRUE(ledger.entries.contains("/media/0.mp4"));
    EXPECT_TRUE(ledger.entries.contains("/media/2.mp4"));
}

// A full ledger holds recording times from 1000 upward. A new record at 50,000 puts it one over
// capacity, and the lowest time, /media/0.mp4, is removed.
TEST(VerificationLedger, RecordingPastCapacityDropsTheOldestRecordings) {
    const MediaAsset asset = assetOf(9, 10);
    {
        VerificationLedger ledger = ledgerOf(VerificationLedger::capacity);
        ledger.record("/media/new.mp4", asset, FileState{10, 1.0}, 50'000.0);
        EXPECT_EQ(ledger.count(), VerificationLedger::capacity);
        EXPECT_FALSE(ledger.entries.contains("/media/0.mp4"));
        EXPECT_TRUE(ledger.entries.contains("/media/1.mp4"));
        EXPECT_TRUE(ledger.entries.contains("/media/new.mp4"));
    }
    {
        // A clock set back: the entry just recorded is the oldest and leaves at once.
        VerificationLedger ledger = ledgerOf(VerificationLedger::capacity);
        ledger.record("/media/new.mp4", asset, FileState{10, 1.0}, 1.0);
        EXPECT_EQ(ledger.count(), VerificationLedger::capacity);
        EXPECT_FALSE(ledger.entries.contains("/media/new.mp4"));
        EXPECT_TRUE(ledger.entries.contains("/media/0.mp4"));
    }
}

// save does not trim, and load keeps all 25,000 entries of an oversized file. Only a record that
// carries a file state trims.
TEST(VerificationLedger, OversizedFileIsKeptWholeUntilTheNextRecording) {
    test::TempDir dir;
    const fs::path file = dir / "verified-assets.json";
    ledgerOf(25'000).save(file);
    VerificationLedger ledger = VerificationLedger::load(file);
    EXPECT_EQ(ledger.count(), 25'000u);

    ledger.forget("/media/absent.mp4");
    ledger.record("/media/x.mp4", assetOf(1, 10), std::nullopt, 1e9);
    EXPECT_EQ(ledger.count(), 25'000u) << "neither forgetting nor recording without a state trims";

    // Re-recording a known path still trims: the 5,000 oldest leave.
    ledger.record("/media/24999.mp4", assetOf(1, 10), FileState{10, 1.0}, 1e9);
    EXPECT_EQ(ledger.count(), VerificationLedger::capacity);
    EXPECT_FALSE(ledger.entries.contains("/media/4999.mp4"));
    EXPECT_TRUE(ledger.entries.contains("/media/5000.mp4"));
    EXPECT_TRUE(ledger.entries.contains("/media/24999.mp4"));
}

// With a real file: a path spelled with "." still matches. A modification time 5 s later does not
// match, and after removal state() is nullopt so nothing matches. The stored entry stays, because
// only forget or prune removes it.
TEST(VerificationLedger, RealFileIsTrustedUntilItIsTouched) {
    test::TempDir dir;
    const std::string content = "frames";
    const MediaAsset asset = test::assetFor(content);
    const fs::path file = dir.write("Downloads/clip.mp4", content);

    VerificationLedger ledger;
    ledger.record(file, asset, VerificationLedger::state(file), 1.0);
    EXPECT_TRUE(ledger.isVerified(dir / "Downloads" / "." / "clip.mp4", asset, VerificationLedger::state(file)));
    setModificationTime(file, std::chrono::seconds(5));
    EXPECT_FALSE(ledger.isVerified(file, asset, VerificationLedger::state(file)));
    fs::remove(file);
    EXPECT_FALSE(ledger.isVerified(file, asset, VerificationLedger::state(file)));
    EXPECT_EQ(ledger.count(), 1u) << "the ledger never checks the disk by itself";
}

}  // namespace
