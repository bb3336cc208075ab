/*
 * Picks and vets the data folder of a check run. `survey` reads a folder's facts from the file
 * system, `judge` and `judgeOrdinary` turn them into a verdict, and `refusal` turns a refused
 * verdict into one escaped line. `prepare` either makes a new private scratch folder under the
 * temporary folder, or takes the SKYLOOM_DATA_DIR folder after refusing the application's own
 * folders and folders holding other data, making it when missing; then it writes the marker.
 * `ordinary` only accepts an existing, owned, writable folder, making and marking nothing.
 */
#include "Skyloom/Shell/CheckDataFolder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <system_error>
#include <vector>

#include "Platform/FileSystem/Files.hpp"
#include "Platform/Logging/Log.hpp"
#include "Skyloom/Model/DataFolderNames.hpp"

namespace vividra::checkDataFolder {

namespace fs = std::filesystem;

namespace {

// Written into every folder `prepare` accepts; `survey` reports it as `marked`, which lets `judge`
// reuse a non-empty folder on a later run.
constexpr std::string_view markerText =
    "A check run of Vividra (--self-check, --delivery-check, --benchmark-cold) made and rewrites this folder.\n";

// How many new names a scratch folder tries when one is taken.
constexpr int scratchAttempts = 8;

// How many links a path's resolution follows (the kernel's own bound).
constexpr int linkHops = 40;

// Appended only to the refusals of `ordinary`; the two refusals of `prepare` carry their own
// advice.
constexpr std::string_view ordinaryAdvice = " Set SKYLOOM_DATA_DIR to a folder of yours, or leave it unset.";

// mkdir with mode 0700 whatever the umask; errno when it fails.
int makePrivateFolder(const fs::path& folder) {
    if (::mkdir(folder.c_str(), 0700) != 0) return errno;
    // The umask may have cleared bits of the mode given to mkdir, so the mode is set again.
    if (::chmod(folder.c_str(), 0700) != 0) return errno;
    return 0;
}

// Makes `folder` and each missing parent, each 0700; errno of the first failure.
int makePrivateFolders(const fs::path& folder) {
    std::vector<fs::path> missing;
    // Walks up from the normalised absolute path until lstat finds something. For example, with
    // only /a present, /a/b/c gives missing = [/a/b/c, /a/b], made parent first below. A dangling
    // link counts as present and is never made over.
    for (fs::path at = fs::absolute(folder).lexically_normal(); !at.empty(); at = at.parent_path()) {
        struct ::stat status {};
        if (::lstat(at.c_str(), &status) == 0) break;
        missing.push_back(at);
        // The root is its own parent; without this the walk would not end there.
        if (at == at.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        // A folder that appeared meanwhile (EEXIST) is no failure.
        if (const int error = makePrivateFolder(*it); error != 0 && error != EEXIST) return error;
    }
    return 0;
}

// A folder as a refusal names it: its control characters escaped, so the line stays one.
std::string shown(const fs::path& folder) { return platform::escapeControlCharacters(folder.string()); }

std::string cannotMake(std::string_view mode, const fs::path& folder, const std::string& reason) {
    return std::string(mode) + " could not make its data folder " + shown(folder) + ": " + reason + ".";
}

// The path with every link along it resolved, component by component: a link to
// something missing (the own data folder before its first launch) is followed too, which
// weakly_canonical would not do, and ".." steps back from where a link led.
fs::path resolved(const fs::path& path) {
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error);
    const fs::path relative = absolute.relative_path();
    // A deque, because the parts of a link's target are put back at the front.
    std::deque<fs::path> rest(relative.begin(), relative.end());
    fs::path at = absolute.root_path();
    int hops = 0;
    while (!rest.empty()) {
        const fs::path part = rest.front();
        rest.pop_front();
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // Steps back from the resolved place, so "/l/.." with l linking to /x/y gives /x.
            at = at.parent_path();
            continue;
        }
        const fs::path next = at / part;
        // Past the bound, links are kept as plain names, so a link loop still ends.
        if (hops < linkHops && fs::is_symlink(next, error)) {
            const fs::path target = fs::read_symlink(next, error);
            // A link that cannot be read is kept as a plain name.
            if (!error) {
                ++hops;
                // An absolute target starts again at the root; a relative one resolves against the
                // link's own folder.
                if (target.is_absolute()) at = target.root_path();
                const fs::path steps = target.relative_path();
                rest.insert(rest.begin(), steps.begin(), steps.end());
                continue;
            }
        }
        at = next;
    }
    return at;
}

// Whether `inner` is `outer` or lies inside it, compared component by component.
bool within(const fs::path& inner, const fs::path& outer) {
    // Whole names are compared: /x/y/z lies within /x/y, and /x/yz does not.
    return std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end()).first == outer.end();
}

}  // namespace

Verdict judge(const Survey& survey, bool isOwnDataFolder) {
    // The own folder is refused first, even before it exists.
    if (isOwnDataFolder) return Verdict::ownDataFolder;
    if (!survey.exists) return Verdict::make;
    // An existing folder must be the user's own and either empty or marked; anything else, a
    // dangling link included, is foreign data.
    if (survey.isFolder && survey.ownedByUser && (survey.empty || survey.marked)) return Verdict::use;
    return Verdict::foreignData;
}

Verdict judgeOrdinary(const Survey& survey) {
    // The first failing check decides.
    if (survey.missing) return Verdict::missing;
    if (!survey.reached) return Verdict::unreachable;
    if (!survey.isFolder) return Verdict::notAFolder;
    if (!survey.ownedByUser) return Verdict::otherUsers;
    if (!survey.writable) return Verdict::notWritable;
    return Verdict::use;
}

std::string refusal(std::string_view mode, const fs::path& folder, Verdict verdict) {
    const std::string start = std::string(mode) + " will not run on " + shown(folder) + ": ";
    switch (verdict) {
        case Verdict::ownDataFolder:
            return start + "it is Vividra's own data folder.";
        case Verdict::foreignData:
            return start +
                   "it holds data that no check run made. Set SKYLOOM_DATA_DIR to a new or empty folder, or leave it "
                   "unset.";
        case Verdict::missing:
            return start + "it does not exist." + std::string(ordinaryAdvice);
        case Verdict::unreachable:
            return start + "it cannot be reached." + std::string(ordinaryAdvice);
        case Verdict::notAFolder:
            return start + "it is not a folder." + std::string(ordinaryAdvice);
        case Verdict::otherUsers:
            return start + "it belongs to another user." + std::string(ordinaryAdvice);
        case Verdict::notWritable:
            return start + "it is not writable." + std::string(ordinaryAdvice);
        // Not refusals: their message stays empty.
        case Verdict::make:
        case Verdict::use:
            break;
    }
    return {};
}

bool isOwnDataFolder(const fs::path& folder, const fs::path& applicationSupport) {
    const fs::path target = resolved(folder);
    // Both folders the application keeps are checked, each side with its links resolved, so a link
    // into either one is caught too.
    for (const std::string_view name : {defaultDataFolderName, reviewDataFolderName}) {
        if (within(target, resolved(applicationSupport / name))) return true;
    }
    return false;
}

Survey survey(const fs::path& folder) {
    Survey result;
    struct ::stat link {};
    // lstat, so a dangling link exists while the stat below fails.
    result.exists = ::lstat(folder.c_str(), &link) == 0;
    struct ::stat status {};
    if (::stat(folder.c_str(), &status) != 0) {
        // Only a missing component counts as missing; other failures, such as a denied search,
        // leave the folder unreachable.
        result.missing = errno == ENOENT || errno == ENOTDIR;
        return result;
    }
    result.reached = true;
    if (!S_ISDIR(status.st_mode)) return result;
    result.isFolder = true;
    result.ownedByUser = status.st_uid == ::geteuid();
    // Effective IDs, and write plus search, which making entries needs.
    result.writable = ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    // A folder that cannot be listed counts as not empty.
    result.empty = !error && entries == fs::directory_iterator();
    struct ::stat marker {};
    // Only a regular file marks a folder; a link or folder of that name does not.
    result.marked = ::lstat((folder / markerName).c_str(), &marker) == 0 && S_ISREG(marker.st_mode);
    return result;
}

Outcome prepare(const Request& request) {
    fs::path folder;
    if (!request.variable) {
        int error = EEXIST;
        // Only a taken name is retried, up to 8 times; any other error stops at once, and the
        // message names the last name tried.
        for (int attempt = 0; attempt < scratchAttempts && error == EEXIST; ++attempt) {
            folder = request.temporary / ("Skyloom-Check-" + request.newUuid());
            error = makePrivateFolder(folder);
        }
        if (error != 0) return {std::nullopt, cannotMake(request.mode, folder, std::strerror(error))};
    } else {
        folder = *request.variable;
        const Verdict verdict = judge(survey(folder), isOwnDataFolder(folder, request.applicationSupport));
        // `use` takes the folder as it is; `make` creates it first.
        if (verdict == Verdict::ownDataFolder || verdict == Verdict::foreignData) {
            return {std::nullopt, refusal(request.mode, folder, verdict)};
        }
        if (verdict == Verdict::make) {
            if (const int error = makePrivateFolders(folder); error != 0) {
                return {std::nullopt, cannotMake(request.mode, folder, std::strerror(error))};
            }
        }
    }
    // A folder the run cannot write into (read-only) still runs: its report reaches
    // standard output, and without the marker no later run takes the folder unasked.
    try {
        // Rewritten on every accepted folder, marked ones included.
        platform::files::writeAtomically(folder / markerName, markerText);
    } catch (const std::exception&) {
    }
    return {folder, {}};
}

Outcome ordinary(std::string_view mode, const fs::path& folder) {
    const Verdict verdict = judgeOrdinary(survey(folder));
    // Nothing is made or marked here.
    if (verdict != Verdict::use) return {std::nullopt, refusal(mode, folder, verdict)};
    return {folder, {}};
}

}  // namespace vividra::checkDataFolder
