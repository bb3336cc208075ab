#pragma once
// The guard of the check modes' data folders, decided before any model exists: the folder
// a run that rewrites its data may use (made or refused, with the marker accepted runs
// leave), and whether a run on the ordinary data folder may use the one the user named.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vividra::checkDataFolder {

// The file an accepted check run writes into its data folder before anything else; a
// folder holding it may be given to a later check run again.
inline constexpr std::string_view markerName = ".vividra-check-folder";

// What lies at a folder SKYLOOM_DATA_DIR names (links followed).
struct Survey {
    bool exists = false;       // anything at the path, a dangling link too
    bool reached = false;      // what the path leads to, links followed, could be looked at
    bool missing = false;      // nothing there once links are followed (no such entry or folder)
    bool isFolder = false;
    bool ownedByUser = false;  // owned by the effective user
    bool writable = false;     // the effective user may make entries in it
    bool empty = false;        // a folder without entries
    bool marked = false;       // holds the marker
};

enum class Verdict {
    make,           // nothing there: made, with its parents
    use,            // an empty folder of this user, or one a check run marked
    ownDataFolder,  // the application's own data folder or inside it: refused
    foreignData,    // anything else: refused
    // Why a run on the ordinary data folder cannot use the folder named.
    missing,
    unreachable,
    notAFolder,
    otherUsers,
    notWritable,
};

// The rule for a named folder: never the own data folder, then made when missing, used
// when it is an empty or marked folder of this user, refused otherwise.
Verdict judge(const Survey& survey, bool isOwnDataFolder);

// The rule for the folder named to a run on the ordinary data folder (the energy check,
// the view rendering, the warm benchmark): used when it is an existing folder of this
// user that takes new entries, whatever it holds; never made.
Verdict judgeOrdinary(const Survey& survey);

// The stderr line (without its line feed) that refuses `folder` to the check `mode`
// (the argument, e.g. "--self-check"); empty for a verdict that accepts it. Control
// characters of the folder's name are escaped, so that the line stays one line.
std::string refusal(std::string_view mode, const std::filesystem::path& folder, Verdict verdict);

// Whether `folder` is the default or the review data folder in `applicationSupport` or
// lies inside one of them, links resolved on both sides (either may be missing).
bool isOwnDataFolder(const std::filesystem::path& folder, const std::filesystem::path& applicationSupport);

// Looks at `folder` without changing anything.
Survey survey(const std::filesystem::path& folder);

struct Request {
    // The check's argument, named in refusals.
    std::string mode;
    // The value of SKYLOOM_DATA_DIR, when set and not empty.
    std::optional<std::filesystem::path> variable;
    // Holds the new scratch folder when the variable is not set.
    std::filesystem::path temporary;
    // The user's Application Support folder, which holds the own data folders.
    std::filesystem::path applicationSupport;
    std::function<std::string()> newUuid;
};

// The folder given to the run (made and marked), or the one line saying why there is none.
struct Outcome {
    std::optional<std::filesystem::path> folder;
    std::string refusal;
};

// Chooses the run's folder: without the variable a new "<temporary>/Skyloom-Check-<UUID>"
// made exclusively (mode 0700); with it, the folder the rule accepts, made 0700 with its
// missing parents when absent. An accepted folder gets the marker first (a folder that
// cannot take it is still used). A refusal changes nothing.
Outcome prepare(const Request& request);

// The folder SKYLOOM_DATA_DIR names to the run on the ordinary data folder `mode` (the
// argument, e.g. "--energy"): `folder` as given when `judgeOrdinary` takes it, else the
// refusal. Looks only; nothing is made or changed.
Outcome ordinary(std::string_view mode, const std::filesystem::path& folder);

}  // namespace vividra::checkDataFolder
