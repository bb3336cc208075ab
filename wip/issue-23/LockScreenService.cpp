/*
 * Puts a wallpaper's video into the extension's library folder and registers the extension with a
 * command-line tool. A deployment first probes the video and creates the container's preferences
 * file and videos folder. It then either returns the id of an earlier folder that already holds
 * the same file, or builds a new folder under a hidden staging name (copied video, metadata JSON,
 * optional JPEG thumbnail) and renames it to its id in one step. Either way it posts
 * libraryChanged. The blocking file work runs through runBlocking and the service's executor,
 * checking the stop token between steps, and any failure removes the staging folder. Registration
 * launches the tool and polls it on the scheduler until it exits, a stop arrives or the deadline
 * passes.
 */
#include "Skyloom/SystemWallpaper/LockScreenService.hpp"

#include <cerrno>
#include <system_error>
#include <vector>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QString>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Platform/Concurrency/Cancellation.hpp"
#include "Platform/FileSystem/Files.hpp"
#include "Platform/System/AppBundle.hpp"
#include "Platform/System/Processes.hpp"
#include "Skyloom/Concurrency/MainThreadScheduler.hpp"
#include "Skyloom/Concurrency/Tasks.hpp"
#include "Skyloom/MediaStore/MediaFailure.hpp"
#include "Skyloom/MediaStore/VideoProbe.hpp"
#include "Skyloom/SystemWallpaper/VideoFrameRate.hpp"
#include "WallpaperCore/Support/Text.hpp"
#include "WallpaperCore/Support/Uuid.hpp"
#include "WallpaperCore/SystemWallpaper/ExtensionContainer.hpp"

namespace vividra {

namespace fs = std::filesystem;

namespace {

// Seconds between 1970-01-01 and 2001-01-01, both UTC.
constexpr double kReferenceDateOffset = 978'307'200.0;

constexpr const char* kNotAVideo = "Choose a video wallpaper for the live lock screen.";
constexpr const char* kExtensionMissing = "The native wallpaper extension is missing. Reinstall Vividra.";
constexpr const char* kRegistrationUnfinished =
    "macOS wallpaper registration did not finish. Open Vividra from Applications, then try again.";
// These messages travel in MediaFailure. This one ends in a space because the tool's standard
// error is appended to it.
constexpr const char* kRegistrationFailed = "macOS could not register the wallpaper extension. ";

// The extension's first-run preferences.
constexpr const char* kPreferences =
    R"({"alwaysPauseDesktop":true,"desktopOccluded":false,"pauseWhenOccluded":false,"screenSaverIsOurs":true,"userPaused":false})";

// Wraps an errno value in a std::filesystem error, so the POSIX calls below fail the same way as
// the std::filesystem calls.
[[noreturn]] void fail(const std::string& what, const fs::path& path, int error) {
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

// Owns one file descriptor and closes it on scope exit, also when a failure throws. A negative
// value means the open failed, and nothing is closed. Copying is deleted, so the descriptor is
// closed once.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// symlink_status examines the entry itself without following it. On an error the type is unknown,
// so these helpers answer false.
bool isSymbolicLink(const fs::path& path) {
    std::error_code error;
    return fs::symlink_status(path, error).type() == fs::file_type::symlink;
}

bool isRegularFile(const fs::path& path) {
    std::error_code error;
    return fs::symlink_status(path, error).type() == fs::file_type::regular;
}

// Makes `folder` unless it is there; a symbolic link in its place (the container is
// written by the extension too) is refused, never followed.
void makeRealFolder(const fs::path& folder) {
    if (isSymbolicLink(folder)) fail("refusing a symbolic link", folder, ELOOP);
    fs::create_directory(folder);
}

// Creates `path` (which must not exist yet, nor be a link) and writes `bytes` into it.
void writeNewFile(const fs::path& path, std::string_view bytes) {
    // O_CREAT with O_EXCL fails if anything, a link included, is already at the path, so no
    // existing file is overwritten. The mode 0644 is subject to the umask.
    Descriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (file.get() < 0) fail("cannot create file", path, errno);
    // write may take fewer bytes than asked, so the loop resumes at the offset reached; a call
    // interrupted by a signal is retried.
    for (std::size_t written = 0; written < bytes.size();) {
        const ssize_t count = ::write(file.get(), bytes.data() + written, bytes.size() - written);
        if (count < 0) {
            if (errno == EINTR) continue;
            fail("cannot write file", path, errno);
        }
        written += static_cast<std::size_t>(count);
    }
}

// Copies `source` into the new file `destination`, checking `stop` between chunks.
void copyFile(const fs::path& source, const fs::path& destination, const std::stop_token& stop) {
    // The source is opened normally, with links followed; only the destination is created
    // exclusively and without following links.
    Descriptor input(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (input.get() < 0) fail("cannot open file", source, errno);
    Descriptor output(::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (output.get() < 0) fail("cannot create file", destination, errno);
    // With a 1 MiB buffer, cancellation is checked once per mebibyte read.
    std::vector<char> buffer(1 << 20);
    for (;;) {
        // A requested stop throws here and leaves a partial destination, which deployBlocking
        // removes with the staging folder.
        platform::checkCancellation(stop);
        const ssize_t count = ::read(input.get(), buffer.data(), buffer.size());
        if (count < 0) {
            if (errno == EINTR) continue;
            fail("cannot read file", source, errno);
        }
        // A zero-byte read is end of file; both descriptors close on return.
        if (count == 0) return;
        for (ssize_t written = 0; written < count;) {
            const ssize_t step = ::write(output.get(), buffer.data() + written, static_cast<std::size_t>(count - written));
            if (step < 0) {
                if (errno == EINTR) continue;
                fail("cannot write file", destination, errno);
            }
            written += step;
        }
    }
}

// The poster re-encoded as JPEG at its own size, or nothing when it cannot be read.
std::optional<QByteArray> thumbnail(const fs::path& poster) {
    QImage image;
    // A missing or undecodable poster yields no thumbnail rather than failing the deployment.
    if (!image.load(QString::fromStdString(poster.string())) || image.isNull()) return std::nullopt;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // Encodes at JPEG quality 92 into the in-memory buffer; an empty result counts as failure.
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "JPEG", 92) || bytes.isEmpty()) return std::nullopt;
    return bytes;
}

// The id of an earlier folder in `videos` holding `filename` of this wallpaper. Only a
// folder named by a canonical id whose metadata carries that same id counts: staging
// folders, links and anything the extension's side left there are passed over.
std::optional<std::string> reusableFolder(const fs::path& videos, const std::string& filename) {
    std::error_code error;
    // The scan ends with no match when opening or advancing the listing fails, or when the status
    // check inside records an error in `error`.
    for (fs::directory_iterator it(videos, error), end; !error && it != end; it.increment(error)) {
        const fs::path folder = it->path();
        const std::string name = folder.filename().string();
        // Only names already in canonical id form pass, which skips ".staging-" folders and
        // anything else.
        if (uuid::canonical(name) != name) continue;
        if (fs::symlink_status(folder, error).type() != fs::file_type::directory) continue;
        const fs::path metadataFile = folder / LockScreenService::metadataFilename;
        if (!isRegularFile(metadataFile)) continue;
        try {
            const auto metadata = LockScreenService::Metadata::fromJson(json::parse(platform::files::read(metadataFile)));
            // For example, a folder named X counts only if its metadata also says id X and names
            // this filename, and that file is a regular file inside it.
            if (metadata.id == name && metadata.filename == filename && isRegularFile(folder / filename)) {
                return metadata.id;
            }
        } catch (const std::exception&) {
            // An unreadable or undecodable entry is skipped.
        }
    }
    return std::nullopt;
}

}  // namespace

// Reads the seven members toJson writes. A missing member or wrong type throws from
// json::required, and a resolution that is not exactly two numbers throws DecodeError.
LockScreenService::Metadata LockScreenService::Metadata::fromJson(const Json& value) {
    const Json& object = json::requireObject(value);
    const auto resolution = json::required<std::vector<double>>(object, "resolution");
    if (resolution.size() != 2) throw DecodeError("resolution", "expected two numbers");
    return Metadata{
        .id = json::required<std::string>(object, "id"),
        .name = json::required<std::string>(object, "name"),
        .filename = json::required<std::string>(object, "filename"),
        .duration = json::required<double>(object, "duration"),
        .fps = json::required<double>(object, "fps"),
        .width = resolution[0],
        .height = resolution[1],
        .dateAdded = json::required<double>(object, "dateAdded"),
    };
}

Json LockScreenService::Metadata::toJson() const {
    Json object = Json::object();
    object["id"] = id;
    object["name"] = name;
    object["filename"] = filename;
    object["duration"] = json::number(duration);
    object["fps"] = json::number(fps);
    // Width and height are stored together as the two-element "resolution" array that fromJson
    // expects.
    object["resolution"] = Json::array({json::number(width), json::number(height)});
    object["dateAdded"] = json::number(dateAdded);
    return object;
}

LockScreenService::Environment LockScreenService::Environment::standard() {
    return Environment{
        .bundleFolder = platform::AppBundle::main().bundleFolder(),
        .registrationTool = fs::path(registrationTool),
        .clock = &platform::SystemClock::shared(),
        .scheduler = &tasks::MainThreadScheduler::shared(),
        .notifications = &platform::NotificationCenter::shared(),
    };
}

// Only stores the folder and environment; the first deployment creates the folders.
LockScreenService::LockScreenService(std::optional<fs::path> documents, Environment environment)
    : documents_(documents ? std::move(*documents) : ExtensionContainer::documents()),
      environment_(std::move(environment)) {}

QCoro::Task<std::string> LockScreenService::deploy(Wallpaper wallpaper, fs::path source, fs::path poster,
                                                   std::stop_token stop) {
    // Not a coroutine: the work owns its arguments.
    return tasks::runBlocking(stop, [this, wallpaper = std::move(wallpaper), source = std::move(source),
                                     poster = std::move(poster)](std::stop_token token) {
        // The lambda owns copies of the arguments because the task runs after deploy returns. The
        // blocking work runs through executor_ with runBlocking's token, so a stop reaches
        // deployBlocking.
        return executor_.run([&](tasks::SerialExecutor::Turn&) { return deployBlocking(wallpaper, source, poster, token); });
    });
}

std::string LockScreenService::deployBlocking(const Wallpaper& wallpaper, const fs::path& source,
                                              const fs::path& poster, const std::stop_token& stop) {
    // Written as a negated comparison so that a NaN duration is refused too, not only zero or
    // negative ones.
    if (!(wallpaper.durationSeconds > 0)) throw MediaFailure::invalid(kNotAVideo);
    // Probing before any folder is made means a file that is not a video leaves the container
    // untouched.
    const VideoInfo info = videoProbe::videoInfo(source);

    fs::create_directories(documents_);
    const fs::path videos = documents_ / videosFolder;
    makeRealFolder(videos);
    const fs::path preferences = documents_ / preferencesFilename;
    std::error_code error;
    // The defaults are written only when nothing is at the path. With symlink_status, even a link
    // there, dangling or not, is left alone.
    if (!fs::exists(fs::symlink_status(preferences, error))) platform::files::writeAtomically(preferences, kPreferences);

    const std::string extension = source.extension().string();
    // The name is the wallpaper's key plus the source's extension: key 42 with "clip.mov" gives
    // "42.mov", and a source without an extension gives "42.".
    const std::string filename =
        std::to_string(wallpaper.key) + "." + (extension.empty() ? std::string() : extension.substr(1));
    // A reused folder is announced like a new one, and nothing is copied.
    if (auto id = reusableFolder(videos, filename)) {
        environment_.notifications->post(libraryChanged);
        return *id;
    }

    const std::string id = uuid::random();
    // The staging name starts with a dot and is not a canonical id, so reusableFolder never picks
    // up a half-built folder.
    const fs::path staging = videos / (std::string(stagingPrefix) + id);
    const fs::path final = videos / id;
    // Unlike create_directory, mkdir fails when the folder already exists, so the staging folder
    // is a fresh one.
    if (::mkdir(staging.c_str(), 0755) != 0) fail("cannot create folder", staging, errno);
    try {
        copyFile(source, staging / filename, stop);
        const Metadata metadata{
            .id = id,
            .name = wallpaper.title,
            .filename = filename,
            .duration = info.seconds,
            .fps = static_cast<double>(static_cast<float>(videoFrameRate::nominal(source))),
            .width = static_cast<double>(info.width),
            .height = static_cast<double>(info.height),
            .dateAdded = environment_.clock->now() - kReferenceDateOffset,
        };
        platform::files::writeAtomically(staging / metadataFilename, json::writeCompact(metadata.toJson()));
        if (const auto jpeg = thumbnail(poster)) {
            writeNewFile(staging / thumbnailFilename, std::string_view(jpeg->constData(), static_cast<std::size_t>(jpeg->size())));
        }
        // The last stop check; once the folder is renamed, the deployment is complete and is not
        // undone.
        platform::checkCancellation(stop);
        // RENAME_NOREPLACE fails with EEXIST instead of replacing an existing folder, and the
        // finished folder appears under its id in one step.
        if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, final.c_str(), RENAME_NOREPLACE) != 0) {
            fail("cannot move folder into place", final, errno);
        }
    } catch (...) {
        // Removes the staging folder and everything in it. A removal error goes into `error` and
        // is ignored, so the original exception is what propagates.
        fs::remove_all(staging, error);
        throw;
    }
    environment_.notifications->post(libraryChanged);
    return id;
}

QCoro::Task<void> LockScreenService::registerExtension(std::stop_token stop) {
    const fs::path extension = environment_.bundleFolder / extensionBundlePath;
    std::error_code error;
    // A missing extension bundle fails before any process is launched; an error from the check
    // also counts as missing.
    if (!fs::exists(extension, error)) throw MediaFailure::missing(kExtensionMissing);

    platform::ChildProcess tool =
        platform::ChildProcess::launch(environment_.registrationTool, {"-a", extension.string()}, true);
    // The deadline uses the environment's clock, so a replaced clock controls it.
    const double deadline = environment_.clock->now() + registrationTimeLimit;
    while (tool.isRunning()) {
        // A stop and a passed deadline both end the tool and raise the same MediaFailure, not
        // platform::Cancelled.
        if (stop.stop_requested() || environment_.clock->now() > deadline) {
            tool.terminate();
            throw MediaFailure::invalid(kRegistrationUnfinished);
        }
        try {
            // Pauses pollInterval (100 ms) on the environment's scheduler between checks of the
            // tool.
            co_await tasks::sleep(*environment_.scheduler, pollInterval, stop);
        } catch (const platform::Cancelled&) {
            // A stop during a pause is handled by the next poll, like one seen there.
        }
    }
    // On a nonzero exit status, the tool's standard error, repaired into valid UTF-8, follows the
    // failure message.
    if (tool.terminationStatus() != 0) {
        throw MediaFailure::invalid(kRegistrationFailed + text::repairedUtf8(tool.standardError()));
    }
}

}  // namespace vividra
