// The guard of the check modes that rewrite their data folder: the rule, the refusal
// lines, and what preparing a folder makes, marks or leaves alone on real folders.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>
#include <regex>

#include "Skyloom/Shell/CheckDataFolder.hpp"
#include "Support/TempDir.hpp"

namespace {

namespace fs = std::filesystem;
namespace guard = vividra::checkDataFolder;
using guard::Verdict;
using vividra::test::TempDir;

// Every entry below `root` with its kind and content: what a refusal must leave as it was.
std::map<std::string, std::string> snapshot(const fs::path& root) {
    // Each entry is keyed by its path relative to `root` and valued "link", "folder" or
    // "file:<size>". Comparing two snapshots catches entries that were added, removed, retyped or
    // resized, but not a same-size change of content.
    std::map<std::string, std::string> entries;
    // With the error_code overload, a missing or unreadable root ends the walk quietly instead of
    // throwing. A missing root gives an empty map, which the check on the temporary folder relies
    // on.
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        const fs::path relative = it->path().lexically_relative(root);
        // The link test comes first because is_directory follows links, so a link to a folder is
        // recorded as "link". The iterator does not descend through directory links by default, so
        // what a link points at is never listed under it.
        std::string kind = it->is_symlink() ? "link" : it->is_directory() ? "folder" : "file";
        // Only a real file gets its size; for example, the "{}" written by a test shows as
        // "file:2".
        if (it->is_regular_file() && !it->is_symlink()) kind += ":" + std::to_string(fs::file_size(it->path()));
        entries[relative.string()] = kind;
    }
    return entries;
}

// Masking with 07777 drops the file-type bits of st_mode and keeps the permission, setuid, setgid
// and sticky bits, so the result compares directly with 0700. stat follows links. If stat fails,
// the zeroed struct yields 0 after the recorded failure.
unsigned permissions(const fs::path& folder) {
    struct ::stat status {};
    EXPECT_EQ(::stat(folder.c_str(), &status), 0) << folder;
    return status.st_mode & 07777;
}

// Survey fields left out of a designated initializer are false. The rows show `own` deciding
// before anything else, even for a survey of nothing. Otherwise a survey with nothing existing is
// made. A folder of this user that is empty or marked is used. Everything else that exists is
// foreign.
TEST(CheckDataFolderRule, NeverTheOwnFolderThenMadeUsedOrRefused) {
    const struct {
        guard::Survey survey;
        bool own;
        Verdict verdict;
    } cases[] = {
        {{}, false, Verdict::make},
        {{}, true, Verdict::ownDataFolder},
        {{.exists = true, .isFolder = true, .ownedByUser = true, .empty = true}, true, Verdict::ownDataFolder},
        {{.exists = true, .isFolder = true, .ownedByUser = true, .empty = true}, false, Verdict::use},
        {{.exists = true, .isFolder = true, .ownedByUser = true, .marked = true}, false, Verdict::use},
        {{.exists = true, .isFolder = true, .ownedByUser = true, .marked = true}, true, Verdict::ownDataFolder},
        // Data without the marker, another user's folder, a file, a dangling link.
        {{.exists = true, .isFolder = true, .ownedByUser = true}, false, Verdict::foreignData},
        {{.exists = true, .isFolder = true, .empty = true}, false, Verdict::foreignData},
        {{.exists = true, .isFolder = true, .marked = true}, false, Verdict::foreignData},
        {{.exists = true}, false, Verdict::foreignData},
    };
    // On failure, the survey prints as a run of 0/1 digits (exists, isFolder, ownedByUser, empty,
    // marked), for example "11100 own 0".
    for (const auto& row : cases) {
        const auto& s = row.survey;
        EXPECT_EQ(guard::judge(row.survey, row.own), row.verdict)
            << s.exists << s.isFolder << s.ownedByUser << s.empty << s.marked << " own " << row.own;
    }
}

// Content does not matter here: empty and marked folders are used like any other. The rows show
// that `missing` wins even when `exists` is set, as for a dangling link. An unreached path is
// unreachable, then a non-folder, then another user's folder, then an unwritable one.
TEST(CheckDataFolderRule, TheOrdinaryFolderIsAnExistingWritableFolderOfThisUser) {
    const guard::Survey usable{.exists = true, .reached = true, .isFolder = true, .ownedByUser = true,
                               .writable = true};
    const struct {
        guard::Survey survey;
        Verdict verdict;
    } cases[] = {
        {usable, Verdict::use},
        // Whatever it holds: data of the user's own, nothing, a check run's marker.
        {{.exists = true, .reached = true, .isFolder = true, .ownedByUser = true, .writable = true, .empty = true},
         Verdict::use},
        {{.exists = true, .reached = true, .isFolder = true, .ownedByUser = true, .writable = true, .marked = true},
         Verdict::use},
        {{.missing = true}, Verdict::missing},
        // A dangling link.
        {{.exists = true, .missing = true}, Verdict::missing},
        // A folder on the way that cannot be searched.
        {{}, Verdict::unreachable},
        {{.exists = true, .reached = true}, Verdict::notAFolder},
        {{.exists = true, .reached = true, .isFolder = true, .writable = true}, Verdict::otherUsers},
        {{.exists = true, .reached = true, .isFolder = true, .ownedByUser = true}, Verdict::notWritable},
    };
    for (const auto& row : cases) {
        const auto& s = row.survey;
        EXPECT_EQ(guard::judgeOrdinary(row.survey), row.verdict)
            << s.exists << s.reached << s.missing << s.isFolder << s.ownedByUser << s.writable;
    }
}

// An empty line means no refusal, for both make and use. Only the foreign-data line adds the
// advice about SKYLOOM_DATA_DIR.
TEST(CheckDataFolderRule, RefusalLinesNameTheModeTheFolderAndWhy) {
    EXPECT_EQ(guard::refusal("--delivery-check", "/home/me/.local/share/Skyloom", Verdict::ownDataFolder),
              "--delivery-check will not run on /home/me/.local/share/Skyloom: it is Vividra's own data folder.");
    EXPECT_EQ(guard::refusal("--self-check", "/data/old", Verdict::foreignData),
              "--self-check will not run on /data/old: it holds data that no check run made. Set SKYLOOM_DATA_DIR to "
              "a new or empty folder, or leave it unset.");
    EXPECT_EQ(guard::refusal("--self-check", "/data/new", Verdict::make), "");
    EXPECT_EQ(guard::refusal("--self-check", "/data/new", Verdict::use), "");
}

// Each test gets fresh temporary, support and place folders. `support` stands where the
// Application Support folder would be, so the own folders are support/"Skyloom" and
// support/"Skyloom Preview".
class CheckDataFolderPrepare : public testing::Test {
protected:
    // An empty `variable` is the launch without SKYLOOM_DATA_DIR. newUuid hands out `uuids` in
    // order, and .at throws on a third request.
    guard::Outcome prepare(std::optional<fs::path> variable, std::string mode = "--self-check") {
        return guard::prepare({.mode = std::move(mode),
                               .variable = std::move(variable),
                               .temporary = temporary.path(),
                               .applicationSupport = support.path(),
                               .newUuid = [this] { return uuids.at(uuidsTaken++); }});
    }

    TempDir temporary;
    TempDir support;
    TempDir place;
    // Two fixed UUIDs make the scratch folder's name predictable. `uuidsTaken` lets a test assert
    // that no UUID was drawn.
    std::vector<std::string> uuids{"1B4E28BA-2FA1-4D3B-A3F5-EF19B5A7633C", "6F9619FF-8B86-4011-B42D-00C04FC964FF"};
    std::size_t uuidsTaken = 0;
};

TEST_F(CheckDataFolderPrepare, WithoutTheVariableMakesANewPrivateScratchFolderExclusively) {
    // The first name is taken by a folder of someone else's run: it stays as it was.
    const fs::path taken = temporary / ("Skyloom-Check-" + uuids[0]);
    temporary.write("Skyloom-Check-" + uuids[0] + "/state.json", "{}");

    // The first draw collides with the existing folder, so prepare draws again and takes uuids[1]
    // rather than entering the folder that is already there.
    const guard::Outcome outcome = prepare(std::nullopt);

    ASSERT_TRUE(outcome.folder.has_value()) << outcome.refusal;
    EXPECT_EQ(*outcome.folder, temporary / ("Skyloom-Check-" + uuids[1]));
    EXPECT_EQ(permissions(*outcome.folder), 0700u);
    EXPECT_TRUE(fs::is_regular_file(*outcome.folder / guard::markerName));
    // The taken folder still holds only its own file: no marker was written into it.
    EXPECT_EQ(snapshot(taken), (std::map<std::string, std::string>{{"state.json", "file:2"}}));
}

TEST_F(CheckDataFolderPrepare, TakesAMissingEmptyOrMarkedFolderAndMarksIt) {
    // A missing folder with missing parents: each made 0700.
    {
        const fs::path folder = place / "a/b/check";
        const guard::Outcome outcome = prepare(folder);
        ASSERT_EQ(outcome.folder, folder) << outcome.refusal;
        // Every missing parent on the way is created with mode 0700, not only the last folder.
        EXPECT_EQ(permissions(place / "a"), 0700u);
        EXPECT_EQ(permissions(place / "a/b"), 0700u);
        EXPECT_EQ(permissions(folder), 0700u);
        // The new folder holds the marker and nothing else. Its size is read back because the test
        // does not fix the marker's content.
        EXPECT_EQ(snapshot(folder), (std::map<std::string, std::string>{
                                        {std::string(guard::markerName), "file:" + std::to_string(fs::file_size(
                                                                               folder / guard::markerName))}}));
    }
    // An empty folder of this user keeps its mode.
    {
        const fs::path folder = place / "empty";
        fs::create_directory(folder);
        fs::permissions(folder, fs::perms(0750));
        const guard::Outcome outcome = prepare(folder);
        ASSERT_EQ(outcome.folder, folder) << outcome.refusal;
        // The folder existed before prepare ran, so its 0750 is kept: only folders that prepare
        // makes get 0700.
        EXPECT_EQ(permissions(folder), 0750u);
        EXPECT_TRUE(fs::is_regular_file(folder / guard::markerName));
    }
    // A folder an earlier check run marked, holding that run's data: taken, data kept.
    {
        const fs::path folder = place / "earlier";
        place.write("earlier/state.json", "{}");
        // An empty file under the marker's name is enough to count as a mark. The delivery check
        // accepts such a folder just as the self-check does.
        place.write("earlier/" + std::string(guard::markerName), "");
        const guard::Outcome outcome = prepare(folder, "--delivery-check");
        ASSERT_EQ(outcome.folder, folder) << outcome.refusal;
        EXPECT_TRUE(fs::exists(folder / "state.json"));
    }
    // Given a variable, prepare never asks for a UUID.
    EXPECT_EQ(uuidsTaken, 0u);
}

TEST_F(CheckDataFolderPrepare, RefusesForeignDataAndTheOwnDataFolderChangingNothing) {
    place.write("normal/state.json", "{\"hasSeenWelcome\":true}");
    place.write("afile", "x");
    fs::create_directory(place / "markerIsAFolder");
    // The marker's name held by a folder is not a mark, so this folder with state.json counts as
    // foreign data.
    fs::create_directory(place / "markerIsAFolder" / guard::markerName);
    place.write("markerIsAFolder/state.json", "{}");
    fs::create_directory_symlink(place / "nowhere", place / "dangling");
    fs::create_directory(support / "Skyloom Preview");
    fs::create_directory_symlink(support / "Skyloom", place / "linkToOwn");
    fs::create_directory_symlink(support / "Skyloom Preview", place / "linkToReview");
    // Both reasons are checked as prefixes: the foreign line goes on with advice.
    const std::string foreign = "it holds data that no check run made.";
    const std::string own = "it is Vividra's own data folder.";
    const struct {
        fs::path folder;
        std::string why;
    } cases[] = {
        {place / "normal", foreign},
        {place / "afile", foreign},
        {place / "markerIsAFolder", foreign},
        {place / "dangling", foreign},
        // The default folder, missing: refused, not made; the review folder, empty.
        {support / "Skyloom", own},
        {support / "Skyloom Preview", own},
        {support / "x" / ".." / "Skyloom", own},
        {place / "linkToOwn", own},
        {place / "linkToReview", own},
        // Anything inside them, new or not, directly or through a link to the missing one.
        {support / "Skyloom" / "check-run", own},
        {support / "Skyloom Preview" / "a" / "b", own},
        {place / "linkToOwn" / "check-run", own},
        {place / "linkToReview" / "new", own},
    };
    // The snapshots are taken after setup and compared once all rows have run, so no row may make,
    // remove or resize anything. This includes support/"Skyloom", which must stay missing.
    const auto placeBefore = snapshot(place.path());
    const auto supportBefore = snapshot(support.path());
    for (const auto& row : cases) {
        // A refusal is returned in `outcome.refusal`; prepare itself must print nothing.
        testing::internal::CaptureStdout();
        const guard::Outcome outcome = prepare(row.folder, "--benchmark-cold");
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(outcome.folder, std::nullopt) << row.folder;
        // rfind(..., 0) == 0 tests for a prefix, and the line must quote the path exactly as
        // given.
        EXPECT_EQ(outcome.refusal.rfind("--benchmark-cold will not run on " + row.folder.string() + ": " + row.why, 0),
                  0u)
            << outcome.refusal;
    }
    EXPECT_EQ(snapshot(place.path()), placeBefore);
    EXPECT_EQ(snapshot(support.path()), supportBefore);
    // No scratch folder was made in the temporary folder either.
    EXPECT_TRUE(snapshot(temporary.path()).empty());
}

TEST_F(CheckDataFolderPrepare, FindsTheOwnFoldersThroughLinksOnEitherSide) {
    // The own folder is a link to a folder holding the user's data; the review folder a
    // link to a folder not made yet; a link leads to the Application Support folder.
    place.write("real/state.json", "{\"hasSeenWelcome\":true}");
    // The own folder here is a link, so its target place/"real" and anything under it count as the
    // own folder.
    fs::create_directory_symlink(place / "real", support / "Skyloom");
    // The review link's target does not exist yet, yet paths under it are still recognised.
    fs::create_directory_symlink(place / "review", support / "Skyloom Preview");
    fs::create_directory_symlink(support.path(), place / "linkToSupport");
    // The chain resolves through linkToSupport to support/"Skyloom" and then to place/"real";
    // "x/../y" under it still lands inside.
    fs::create_directory_symlink(place / "linkToSupport" / "Skyloom", place / "chain");
    const fs::path cases[] = {
        place / "real",
        place / "real" / "check-run",
        place / "review" / "run",
        place / "linkToSupport" / "Skyloom" / "x",
        place / "chain" / "x" / ".." / "y",
        place / "linkToSupport" / "Skyloom Preview",
    };
    const auto placeBefore = snapshot(place.path());
    const auto supportBefore = snapshot(support.path());
    for (const fs::path& folder : cases) {
        const guard::Outcome outcome = prepare(folder);
        EXPECT_EQ(outcome.folder, std::nullopt) << folder;
        // The refusal quotes each path as it was given, not its resolved form.
        EXPECT_EQ(outcome.refusal, "--self-check will not run on " + folder.string() + ": it is Vividra's own data folder.");
    }
    EXPECT_EQ(snapshot(place.path()), placeBefore);
    EXPECT_EQ(snapshot(support.path()), supportBefore);
    // A sibling of the own folder is not inside it.
    EXPECT_EQ(prepare(place / "real-check").folder, place / "real-check");
}

// Newline, carriage return and ESC appear escaped as \n, \r and \x1b, so each refusal stays on one
// terminal line. The third row shows a failure to make the folder under a file, reported as "could
// not make its data folder" with the system's reason.
TEST_F(CheckDataFolderPrepare, EveryRefusalIsOneLineWithControlCharactersEscaped) {
    place.write("data\nmore\x1b[31m/state.json", "{}");
    place.write("afile", "x");
    const std::string start = "--self-check will not run on " + place.path().string();
    const struct {
        fs::path folder;
        std::string line;
    } cases[] = {
        {place / "data\nmore\x1b[31m",
         start + "/data\\nmore\\x1b[31m: it holds data that no check run made. Set SKYLOOM_DATA_DIR to a new or "
                 "empty folder, or leave it unset."},
        {support / "Skyloom" / "run\r\n", "--self-check will not run on " + support.path().string() +
                                               "/Skyloom/run\\r\\n: it is Vividra's own data folder."},
        {place / "afile" / "new\nname", "--self-check could not make its data folder " + place.path().string() +
                                             "/afile/new\\nname: Not a directory."},
    };
    for (const auto& row : cases) {
        const guard::Outcome outcome = prepare(row.folder);
        EXPECT_EQ(outcome.folder, std::nullopt);
        EXPECT_EQ(outcome.refusal, row.line);
    }
}

}  // namespace
