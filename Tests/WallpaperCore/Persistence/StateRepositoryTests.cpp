#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Support/TempDir.hpp"
#include "WallpaperCore/Support/Files.hpp"
#include "WallpaperCore/Persistence/StateRepository.hpp"
#include "WallpaperCore/Support/Uuid.hpp"

using namespace vividra;
namespace fs = std::filesystem;
using Kind = StateLoadResult::Kind;

namespace {

const std::string kIncorrectFormat = "The data couldn\u2019t be read because it isn\u2019t in the correct format.";
const std::string kMissing = "The data couldn\u2019t be read because it is missing.";
const std::string kPrefix = "Saved library settings could not be read: ";
const std::string kRestored = " Restored the last valid backup.";
const std::string kPreserved = " The original file was preserved for recovery.";

PersistentState stateWith(std::initializer_list<const char*> favorites) {
    PersistentState state;
    for (const char* id : favorites) state.recordFavorite(id);
    return state;
}

// The quarantine copies in a folder: name -> content.
std::map<std::string, std::string> quarantined(const fs::path& folder) {
    std::map<std::string, std::string> copies;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with("state.unreadable-")) continue;
        EXPECT_TRUE(name.ends_with(".json")) << name;
        const std::string id = name.substr(17, name.size() - 17 - 5);
        EXPECT_EQ(uuid::canonical(id), id) << name;  // a UUID in upper case
        copies[name] = entry.is_regular_file() ? files::read(entry.path()) : "";
    }
    return copies;
}

TEST(StateRepository, MissingStateFileIsEmptyWithoutTouchingTheBackup) {
    test::TempDir dir;
    const StateRepository repository(dir.path());
    EXPECT_EQ(repository.file(), dir / "state.json");
    EXPECT_EQ(repository.backup(), dir / "state.backup.json");
    EXPECT_EQ(repository.load(), StateLoadResult::empty());

    // Even an unreadable backup is not consulted, and a save over no "state.json"
    // leaves it as it was.
    dir.write("state.backup.json", "{");
    EXPECT_EQ(repository.load().kind, Kind::empty);
    EXPECT_EQ(quarantined(dir.path()).size(), 0u);
    repository.save(stateWith({"7"}));
    EXPECT_EQ(files::read(repository.backup()), "{");
    EXPECT_EQ(repository.load(), StateLoadResult::loaded(stateWith({"7"})));
}

TEST(StateRepository, SaveCreatesTheFolderAndKeepsThePreviousValidFileAsBackup) {
    test::TempDir dir;
    const StateRepository repository(dir / "nested" / "Skyloom");
    EXPECT_FALSE(fs::exists(repository.directory()));  // construction touches nothing

    const PersistentState first = stateWith({"1"});
    repository.save(first);
    EXPECT_FALSE(fs::exists(repository.backup()));  // the first save has nothing to keep
    const std::string firstBytes = files::read(repository.file());
    EXPECT_EQ(firstBytes, json::writePretty(first.toJson()));
    EXPECT_NE(firstBytes.find("\n  \"favorites\""), std::string::npos);  // indented

    repository.save(first);  // an unchanged state is written all the same
    EXPECT_EQ(files::read(repository.backup()), firstBytes);

    const PersistentState second = stateWith({"1", "2"});
    repository.save(second);
    EXPECT_EQ(files::read(repository.backup()), firstBytes);
    EXPECT_EQ(repository.load(), StateLoadResult::loaded(second));

    // Only state.json, its backup and nothing else (no temporary files) remain.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(repository.directory())) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"state.backup.json", "state.json"}));
}

TEST(StateRepository, TheFileItWroteBecomesTheBackupUnreadButAChangedOneIsCheckedFirst) {
    test::TempDir dir;
    const StateRepository repository(dir.path());
    const auto inode = [](const fs::path& file) {
        struct stat status {};
        return ::stat(file.c_str(), &status) == 0 ? status.st_ino : 0;
    };
    repository.save(stateWith({"1"}));
    const auto firstFile = inode(repository.file());
    const std::string firstBytes = files::read(repository.file());
    repository.save(stateWith({"2"}));
    EXPECT_EQ(inode(repository.backup()), firstFile);  // the same file under the backup's name
    EXPECT_EQ(files::read(repository.backup()), firstBytes);

    // Behind the repository's back "state.json" is made invalid: it is not kept.
    struct Change {
        const char* name;
        std::function<void()> make;
    };
    const Change changes[] = {
        {"replaced", [&] { files::writeAtomically(repository.file(), "{"); }},
        {"rewritten in place with its size and time",
         [&] {
             const auto size = fs::file_size(repository.file());
             const auto time = fs::last_write_time(repository.file());
             dir.write("state.json", std::string(size, '{'));
             fs::last_write_time(repository.file(), time);
         }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        repository.save(stateWith({"3"}));
        const std::string backup = files::read(repository.backup());
        change.make();
        repository.save(stateWith({"4"}));
        EXPECT_EQ(files::read(repository.backup()), backup);
        EXPECT_EQ(repository.load(), StateLoadResult::loaded(stateWith({"4"})));
    }

    // A repository that did not write the file reads it before keeping it.
    const std::string lastBytes = files::read(repository.file());
    StateRepository(dir.path()).save(stateWith({"5"}));
    EXPECT_EQ(files::read(repository.backup()), lastBytes);
}

struct BadFile {
    const char* name;
    std::string bytes;
    std::string description;
};

class StateRepositoryRecovery : public testing::TestWithParam<BadFile> {};

TEST_P(StateRepositoryRecovery, QuarantinesTheFileThenRecoversFromTheBackupOrReportsIt) {
    const BadFile& bad = GetParam();
    test::TempDir dir;
    const StateRepository repository(dir.path());
    const PersistentState good = stateWith({"42", "7"});

    // Two saves make the first one the backup.
    repository.save(good);
    repository.save(stateWith({"8"}));
    dir.write("state.json", bad.bytes);

    const StateLoadResult recovered = repository.load();
    EXPECT_EQ(recovered, StateLoadResult::recovered(good, kPrefix + bad.description + kRestored));
    EXPECT_EQ(files::read(repository.file()), bad.bytes);  // left in place
    auto copies = quarantined(dir.path());
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies.begin()->second, bad.bytes);

    // Without a backup: unreadable, and a second quarantine copy under another name.
    fs::remove(repository.backup());
    EXPECT_EQ(repository.load(), StateLoadResult::unreadable(kPrefix + bad.description + kPreserved));
    copies = quarantined(dir.path());
    ASSERT_EQ(copies.size(), 2u);
    for (const auto& [name, content] : copies) EXPECT_EQ(content, bad.bytes) << name;

    // A backup that is itself not valid counts as none.
    dir.write("state.backup.json", R"({"schemaVersion": 2, "favorites": ["42"]})");
    EXPECT_EQ(repository.load(), StateLoadResult::unreadable(kPrefix + bad.description + kPreserved));
}

INSTANTIATE_TEST_SUITE_P(
    BadStateFiles, StateRepositoryRecovery,
    testing::Values(BadFile{"UnfinishedJson", "{", kIncorrectFormat},
                    BadFile{"ZeroBytes", "", kIncorrectFormat},
                    BadFile{"SchemaVersion2", R"({"schemaVersion": 2, "favorites": ["7"]})", kIncorrectFormat},
                    BadFile{"SchemaVersion0", R"({"schemaVersion": 0})", kIncorrectFormat},
                    BadFile{"NotAnObject", "[]", kIncorrectFormat},
                    BadFile{"WrongTypeInAList", R"({"favorites": ["7", 8]})", kIncorrectFormat},
                    BadFile{"InvalidUtf8", "{\"favorites\": [\"\xC3\"]}", kIncorrectFormat},
                    // Any value may be nested a million deep; the reader refuses it before it
                    // is copied (recursively) anywhere.
                    BadFile{"NestedAMillionDeep",
                            R"({"playlists": [{"id": )" + std::string(1'000'000, '[') + std::string(1'000'000, ']') +
                                R"(, "name": "x", "wallpaperIDs": [], "interval": 30, "shuffle": false}]})",
                            kIncorrectFormat},
                    BadFile{"PlaylistWithoutName",
                            R"({"playlists": [{"id": "1B4E28BA-2FA1-4D3B-A3F5-EF19B5A7633C",)"
                            R"( "wallpaperIDs": [], "interval": 30, "shuffle": false}]})",
                            kMissing}),
    [](const testing::TestParamInfo<BadFile>& item) { return std::string(item.param.name); });

TEST(StateRepository, AStateFileThatCannotBeReadIsReportedAsTheFileSystemSaysIt) {
    test::TempDir dir;
    const StateRepository repository(dir.path());
    fs::create_directories(repository.file());  // exists, but no bytes can be read
    EXPECT_EQ(repository.load(),
              StateLoadResult::unreadable(kPrefix + "The file \u201Cstate.json\u201D couldn\u2019t be opened." + kPreserved));
    EXPECT_EQ(quarantined(dir.path()).size(), 0u);  // the failed copy is ignored

    if (::geteuid() != 0) {  // root reads anything
        fs::remove(repository.file());
        repository.save(stateWith({"1"}));
        repository.save(stateWith({"2"}));
        fs::permissions(repository.file(), fs::perms::none);
        EXPECT_EQ(repository.load(),
                  StateLoadResult::recovered(stateWith({"1"}), kPrefix +
                                                                   "The file \u201Cstate.json\u201D couldn\u2019t be "
                                                                   "opened because you don\u2019t have permission to "
                                                                   "view it." +
                                                                   kRestored));
    }
}

TEST(StateRepository, SavesAfterARecoveredStartNeverBackUpTheBadFile) {
    test::TempDir dir;
    const StateRepository repository(dir.path());
    const PersistentState good = stateWith({"1"});
    repository.save(good);
    repository.save(good);
    const std::string goodBytes = files::read(repository.backup());
    dir.write("state.json", "{");

    const StateLoadResult result = repository.load();
    ASSERT_EQ(result.kind, Kind::recovered);
    PersistentState state = *result.state;
    state.recordFavorite("2");

    repository.save(state);  // replaces the bad file; the backup stays
    EXPECT_EQ(files::read(repository.backup()), goodBytes);
    repository.save(state);  // now the recovered document is the last valid one
    EXPECT_EQ(files::read(repository.backup()), files::read(repository.file()));
    EXPECT_EQ(repository.load(), StateLoadResult::loaded(state));
}

TEST(StateRepository, SaveFailuresAreThrownUnchangedAndLeaveTheFileIntact) {
    test::TempDir dir;
    dir.write("occupied", "a file where the data folder should be");
    EXPECT_THROW(StateRepository(dir / "occupied").save(PersistentState()), fs::filesystem_error);

    const StateRepository repository(dir / "data");
    repository.save(stateWith({"1"}));
    repository.save(stateWith({"2"}));
    const std::string before = files::read(repository.file());
    const std::string backupBefore = files::read(repository.backup());

    PersistentState unwritable;
    unwritable.settings.speed = std::numeric_limits<float>::quiet_NaN();
    EXPECT_THROW(repository.save(unwritable), EncodeError);
    EXPECT_EQ(files::read(repository.file()), before);
    EXPECT_EQ(files::read(repository.backup()), backupBefore);

    if (::geteuid() != 0) {
        fs::permissions(repository.directory(), fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_THROW(repository.save(stateWith({"3"})), fs::filesystem_error);
        fs::permissions(repository.directory(), fs::perms::owner_all);
        EXPECT_EQ(files::read(repository.file()), before);
    }
}

// One unsavable value in the state would make every later save fail: a playlist built
// with an infinite interval takes the floor instead, and the state saves and loads.
TEST(StateRepository, APlaylistBuiltWithAnInfiniteIntervalSaves) {
    test::TempDir dir;
    const StateRepository repository(dir.path());
    PersistentState state;
    state.playlists.emplace_back(uuid::random(), "Forever", std::vector<std::string>{"1", "2"},
                                 std::numeric_limits<double>::infinity(), false);
    ASSERT_NO_THROW(repository.save(state));
    const StateLoadResult loaded = repository.load();
    ASSERT_EQ(loaded.kind, Kind::loaded);
    EXPECT_EQ(loaded.state->playlists.at(0).interval, WallpaperPlaylist::minimumInterval);
}

// The hidden temporary files of the atomic writer beside the state files.
std::vector<std::string> temporaryFiles(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(".") && name.ends_with(".tmp")) names.push_back(name);
    }
    return names;
}

// A document large enough that a save takes a while.
PersistentState largeState(int round) {
    PersistentState state;
    for (int i = 0; i < 4000; ++i) state.history.push_back(std::to_string(round * 100000 + i));
    return state;
}

// A writer killed at any moment of a save never leaves a "state.json" that fails to load,
// and the next load clears the temporary file a killed save leaves behind.
TEST(StateRepository, AWriterKilledInTheMiddleOfASaveLeavesALoadableFileAndNoLitter) {
    test::TempDir dir;
    const StateRepository repository(dir.path());
    repository.save(stateWith({"0"}));

    // The kills are spread over about two saves' time, so that they land in every step
    // of a save (validating, backing up, writing) whatever the machine's speed.
    const auto started = std::chrono::steady_clock::now();
    repository.save(largeState(0));
    repository.save(largeState(0));
    const auto saveTime = (std::chrono::steady_clock::now() - started) / 2;
    constexpr int rounds = 50;

    for (int round = 0; round < rounds; ++round) {
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t writer = ::fork();
        ASSERT_GE(writer, 0);
        if (writer == 0) {
            ::close(ready[0]);
            try {
                PersistentState state = largeState(round);
                for (int i = 0;; ++i) {
                    state.history[0] = std::to_string(i);
                    repository.save(state);
                    if (i == 0 && ::write(ready[1], "x", 1) != 1) ::_exit(2);
                }
            } catch (...) {
                ::_exit(1);
            }
        }
        ::close(ready[1]);
        char byte = 0;
        ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the writer failed before its first save";
        ::close(ready[0]);
        std::this_thread::sleep_for(saveTime * round / (rounds / 2));
        ASSERT_EQ(::kill(writer, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(writer, &status, 0), writer);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped on its own";

        const StateLoadResult result = repository.load();
        ASSERT_EQ(result.kind, Kind::loaded) << "round " << round << ": " << result.message.value_or("");
        ASSERT_EQ(result.state->history.size(), 4000u);
        ASSERT_EQ(temporaryFiles(dir.path()), std::vector<std::string>{}) << "round " << round;
    }
}

}  // namespace
