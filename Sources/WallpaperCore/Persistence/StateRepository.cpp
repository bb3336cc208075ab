#include "WallpaperCore/Persistence/StateRepository.hpp"

#include <cerrno>
#include <system_error>

#include "WallpaperCore/Support/Files.hpp"
#include "WallpaperCore/Support/Json.hpp"
#include "WallpaperCore/Support/Uuid.hpp"

namespace vividra {

namespace fs = std::filesystem;

namespace {

// The outcome of reading one state file: its bytes when they could be read, and either
// the valid state or the description of what stopped it.
struct StateFile {
    std::optional<std::string> bytes;
    std::optional<PersistentState> state;
    std::string failure;
};

// How the file system's refusal to read a file is told to the user.
std::string describeReadFailure(const fs::filesystem_error& error, const fs::path& file) {
    const std::string name = "\u201C" + file.filename().string() + "\u201D";
    const int code = error.code().value();
    if (error.code().category() == std::generic_category() || error.code().category() == std::system_category()) {
        if (code == EACCES || code == EPERM) {
            return "The file " + name + " couldn\u2019t be opened because you don\u2019t have permission to view it.";
        }
        if (code == ENOENT) return "The file " + name + " couldn\u2019t be opened because there is no such file.";
    }
    return "The file " + name + " couldn\u2019t be opened.";
}

StateFile readStateFile(const fs::path& file) {
    StateFile result;
    try {
        result.bytes = files::read(file);
    } catch (const fs::filesystem_error& error) {
        result.failure = describeReadFailure(error, file);
        return result;
    }
    try {
        PersistentState state = PersistentState::fromJson(json::parse(*result.bytes));
        if (state.schemaVersion != PersistentState::currentSchemaVersion) {
            result.failure = StateRepository::incorrectFormatDescription;
            return result;
        }
        result.state = std::move(state);
    } catch (const DecodeError& error) {
        // A record without a value it requires reads as missing data; every other
        // decoding failure as data in an incorrect format.
        result.failure = error.reason() == "required value is missing" ? StateRepository::missingDataDescription
                                                                        : StateRepository::incorrectFormatDescription;
    } catch (const std::exception&) {
        // Loading never fails: anything else the decoder throws is data it cannot use.
        result.failure = StateRepository::incorrectFormatDescription;
    }
    return result;
}

}  // namespace

StateLoadResult StateLoadResult::loaded(PersistentState state) {
    return StateLoadResult{Kind::loaded, std::move(state), std::nullopt};
}

StateLoadResult StateLoadResult::recovered(PersistentState state, std::string message) {
    return StateLoadResult{Kind::recovered, std::move(state), std::move(message)};
}

StateLoadResult StateLoadResult::unreadable(std::string message) {
    return StateLoadResult{Kind::unreadable, std::nullopt, std::move(message)};
}

StateLoadResult StateLoadResult::empty() { return StateLoadResult{}; }

StateRepository::StateRepository(fs::path directory) : directory_(std::move(directory)) {}

StateLoadResult StateRepository::load() const {
    const fs::path current = file();
    // A save that was killed before its rename leaves its temporary file behind.
    files::removeLeftovers(current);
    files::removeLeftovers(backup());
    std::error_code missing;
    if (!fs::exists(current, missing)) return StateLoadResult::empty();

    StateFile loaded = readStateFile(current);
    if (loaded.state) return StateLoadResult::loaded(std::move(*loaded.state));

    const std::string message = std::string(unreadablePrefix) + loaded.failure;

    // Keep what this load saw; a copy that fails is ignored.
    const fs::path quarantine = directory_ / ("state.unreadable-" + uuid::random() + ".json");
    try {
        if (loaded.bytes) {
            files::writeAtomically(quarantine, *loaded.bytes);
        } else {
            std::error_code ignored;
            fs::copy_file(current, quarantine, ignored);
        }
    } catch (const std::exception&) {
    }

    StateFile fallback = readStateFile(backup());
    if (fallback.state) return StateLoadResult::recovered(std::move(*fallback.state), message + std::string(restoredSuffix));
    return StateLoadResult::unreadable(message + std::string(preservedSuffix));
}

void StateRepository::save(const PersistentState& state, StateChanges changed) const {
    fs::create_directories(directory_);
    const std::string& encoded = encoder_.encode(state, changed);

    // The backup only ever receives a document that loads: the file this repository
    // wrote from a valid state, unchanged since, or bytes just checked, unchanged.
    if (!written_ || !files::linkAtomically(file(), *written_, backup())) {
        const StateFile current = readStateFile(file());
        if (current.state) files::writeAtomically(backup(), *current.bytes);
    }
    written_.reset();
    const files::FileVersion version = files::writeAtomically(file(), encoded);
    // Records read back what they write; only another schema version would not load.
    if (state.schemaVersion == PersistentState::currentSchemaVersion) written_ = version;
}

}  // namespace vividra
