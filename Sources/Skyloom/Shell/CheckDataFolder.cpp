#include "Skyloom/Shell/CheckDataFolder.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

#include "Platform/FileSystem/Files.hpp"
#include "Skyloom/Model/DataFolderNames.hpp"

namespace vividra::checkDataFolder {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view markerText =
    "A check run of Vividra (--self-check, --delivery-check, --benchmark-cold) made and rewrites this folder.\n";

// How many new names a scratch folder tries when one is taken.
constexpr int scratchAttempts = 8;

// mkdir with mode 0700 whatever the umask; errno when it fails.
int makePrivateFolder(const fs::path& folder) {
    if (::mkdir(folder.c_str(), 0700) != 0) return errno;
    if (::chmod(folder.c_str(), 0700) != 0) return errno;
    return 0;
}

// Makes `folder` and each missing parent, each 0700; errno of the first failure.
int makePrivateFolders(const fs::path& folder) {
    std::vector<fs::path> missing;
    for (fs::path at = fs::absolute(folder).lexically_normal(); !at.empty(); at = at.parent_path()) {
        struct ::stat status {};
        if (::lstat(at.c_str(), &status) == 0) break;
        missing.push_back(at);
        if (at == at.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (const int error = makePrivateFolder(*it); error != 0 && error != EEXIST) return error;
    }
    return 0;
}

std::string cannotMake(std::string_view mode, const fs::path& folder, const std::string& reason) {
    return std::string(mode) + " could not make its data folder " + folder.string() + ": " + reason + ".";
}

// The path with its links resolved; a link to a missing folder (the own data folder before
// its first launch) is followed too, which weakly_canonical alone would not do.
fs::path resolved(const fs::path& path) {
    std::error_code error;
    fs::path at = fs::absolute(path, error).lexically_normal();
    for (int hops = 0; hops < 40 && fs::is_symlink(at, error); ++hops) {
        const fs::path target = fs::read_symlink(at, error);
        if (error) break;
        at = (at.parent_path() / target).lexically_normal();
    }
    fs::path result = fs::weakly_canonical(at, error);
    return error ? at : result;
}

}  // namespace

Verdict judge(const Survey& survey, bool isOwnDataFolder) {
    if (isOwnDataFolder) return Verdict::ownDataFolder;
    if (!survey.exists) return Verdict::make;
    if (survey.isFolder && survey.ownedByUser && (survey.empty || survey.marked)) return Verdict::use;
    return Verdict::foreignData;
}

std::string refusal(std::string_view mode, const fs::path& folder, Verdict verdict) {
    const std::string start = std::string(mode) + " will not run on " + folder.string() + ": ";
    switch (verdict) {
        case Verdict::ownDataFolder:
            return start + "it is Vividra's own data folder.";
        case Verdict::foreignData:
            return start +
                   "it holds data that no check run made. Set SKYLOOM_DATA_DIR to a new or empty folder, or leave it "
                   "unset.";
        case Verdict::make:
        case Verdict::use:
            break;
    }
    return {};
}

bool isOwnDataFolder(const fs::path& folder, const fs::path& applicationSupport) {
    const fs::path target = resolved(folder);
    for (const std::string_view name : {defaultDataFolderName, reviewDataFolderName}) {
        if (target == resolved(applicationSupport / name)) return true;
    }
    return false;
}

Survey survey(const fs::path& folder) {
    Survey result;
    struct ::stat link {};
    if (::lstat(folder.c_str(), &link) != 0) return result;
    result.exists = true;
    struct ::stat status {};
    if (::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return result;
    result.isFolder = true;
    result.ownedByUser = status.st_uid == ::geteuid();
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    result.empty = !error && entries == fs::directory_iterator();
    struct ::stat marker {};
    result.marked = ::lstat((folder / markerName).c_str(), &marker) == 0 && S_ISREG(marker.st_mode);
    return result;
}

Outcome prepare(const Request& request) {
    fs::path folder;
    if (!request.variable) {
        int error = EEXIST;
        for (int attempt = 0; attempt < scratchAttempts && error == EEXIST; ++attempt) {
            folder = request.temporary / ("Skyloom-Check-" + request.newUuid());
            error = makePrivateFolder(folder);
        }
        if (error != 0) return {std::nullopt, cannotMake(request.mode, folder, std::strerror(error))};
    } else {
        folder = *request.variable;
        const Verdict verdict = judge(survey(folder), isOwnDataFolder(folder, request.applicationSupport));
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
        platform::files::writeAtomically(folder / markerName, markerText);
    } catch (const std::exception&) {
    }
    return {folder, {}};
}

}  // namespace vividra::checkDataFolder
