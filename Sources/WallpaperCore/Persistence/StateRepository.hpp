#pragma once
// The owner of the user-state document in the data folder: "state.json", its backup
// "state.backup.json" and the quarantined copies of files that failed to load.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "WallpaperCore/Persistence/StateEncoder.hpp"
#include "WallpaperCore/Records/PersistentState.hpp"
#include "WallpaperCore/Support/Files.hpp"

namespace vividra {

// What a load found. `state` is set for loaded and recovered, `message` (the text
// shown to the user) for recovered and unreadable.
struct StateLoadResult {
    enum class Kind {
        loaded,      // "state.json" was valid
        recovered,   // "state.json" was not valid, the backup was
        unreadable,  // neither file was valid
        empty,       // there is no "state.json"
    };

    Kind kind = Kind::empty;
    std::optional<PersistentState> state;
    std::optional<std::string> message;

    static StateLoadResult loaded(PersistentState state);
    static StateLoadResult recovered(PersistentState state, std::string message);
    static StateLoadResult unreadable(std::string message);
    static StateLoadResult empty();

    bool operator==(const StateLoadResult&) const = default;
};

// Every load and save goes to the disk; nothing is locked (its callers use it from one
// thread, one operation at a time). What it keeps between saves is the version of the
// "state.json" it wrote last, so that the next save can keep that file as the backup
// without reading it again, and the encoder with the text of the unchanged lists.
class StateRepository final {
public:
    static constexpr std::string_view fileName = "state.json";
    static constexpr std::string_view backupName = "state.backup.json";
    // Start of the message of a file that failed to load; the error's description follows.
    static constexpr std::string_view unreadablePrefix = "Saved library settings could not be read: ";
    static constexpr std::string_view restoredSuffix = " Restored the last valid backup.";
    static constexpr std::string_view preservedSuffix = " The original file was preserved for recovery.";
    // The descriptions of a document that fails to decode (or has another schema
    // version), and of one that lacks a value a record requires.
    static constexpr std::string_view incorrectFormatDescription =
        "The data couldn\u2019t be read because it isn\u2019t in the correct format.";
    static constexpr std::string_view missingDataDescription = "The data couldn\u2019t be read because it is missing.";

    // Touches nothing on disk.
    explicit StateRepository(std::filesystem::path directory);

    const std::filesystem::path& directory() const { return directory_; }
    std::filesystem::path file() const { return directory_ / fileName; }
    std::filesystem::path backup() const { return directory_ / backupName; }

    // Never fails. No "state.json": empty, without reading the backup. A "state.json"
    // that cannot be read, does not decode or has a schema version other than 1 is
    // copied to "state.unreadable-<UUID>.json" (left in place itself), and the result is
    // recovered from a valid backup, else unreadable. First removes the temporary files
    // that saves killed before their rename left beside the two state files.
    StateLoadResult load() const;

    // Creates the folder, encodes the state (pretty, sorted keys), keeps a valid
    // "state.json" as the backup, then replaces "state.json"; every write atomic.
    // A "state.json" that is still the very file this repository wrote last is known
    // valid: it becomes the backup as a second name of that file (a hard link renamed
    // over the backup), unread. Any other "state.json" is read and decoded first, and
    // only a valid one is copied to the backup. Throws the first failure unchanged
    // (std::filesystem::filesystem_error, EncodeError); "state.json" then still holds
    // its earlier content. `changed` holds the fields that can differ from the state of
    // the previous save call (every field when that call failed or the caller is unsure):
    // the document's long lists outside it keep their text unread.
    void save(const PersistentState& state, StateChanges changed = StateChanges::all()) const;

private:
    std::filesystem::path directory_;
    // The "state.json" of the last successful save, as it was when written.
    mutable std::optional<files::FileVersion> written_;
    // The encoded document and the text of its long lists, kept between saves so that a
    // save re-encodes only what changed.
    mutable StateEncoder encoder_;
};

}  // namespace vividra
