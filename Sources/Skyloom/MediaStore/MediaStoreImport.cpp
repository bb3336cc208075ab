// Importing the user's files: a copy in "Imports" under a fresh negative key, a JPEG
// poster, and the new wallpaper record.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <system_error>

#include <fmt/format.h>

#include "Platform/Concurrency/Cancellation.hpp"
#include "Platform/FileSystem/Files.hpp"
#include "Platform/FileSystem/FolderHandle.hpp"
#include "Skyloom/MediaStore/ImageDecoding.hpp"
#include "Skyloom/MediaStore/MediaStore.hpp"
#include "Skyloom/MediaStore/MediaStoreState.hpp"
#include "Media/VideoFrames.hpp"
#include "WallpaperCore/Support/Text.hpp"
#include "WallpaperCore/Support/Uuid.hpp"

namespace vividra {

namespace fs = std::filesystem;
using Path = MediaStore::Path;

namespace {

constexpr const char* chooseValidFile = "Choose a valid image or video file.";
constexpr const char* cannotCreatePoster = "Could not save the wallpaper thumbnail.";
constexpr const char* cannotFinishPoster = "Could not finish the wallpaper thumbnail.";

// -n with n drawn uniformly from 1 to 2^63 - 1 by the system's secure generator.
std::int64_t randomNegativeKey() {
    while (true) {
        std::uint64_t bits = 0;
        auto* bytes = reinterpret_cast<char*>(&bits);
        std::size_t filled = 0;
        while (filled < sizeof bits) {
            const ssize_t count = ::getrandom(bytes + filled, sizeof bits - filled, 0);
            if (count < 0) {
                if (errno == EINTR) continue;
                throw std::system_error(errno, std::system_category(), "getrandom");
            }
            filled += static_cast<std::size_t>(count);
        }
        bits &= 0x7FFF'FFFF'FFFF'FFFFULL;
        if (bits != 0) return -static_cast<std::int64_t>(bits);
    }
}

std::string nowInUtc() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
    gmtime_r(&now, &utc);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                       utc.tm_hour, utc.tm_min, utc.tm_sec);
}

// The files an import is making; whatever is still listed when it ends is removed.
struct Leftovers {
    std::vector<Path> files;
    ~Leftovers() {
        for (const Path& file : files) {
            std::error_code ignored;
            fs::remove(file, ignored);
        }
    }
};

// Opens the data folder's imports lock and takes it: alone when `alone` and no other
// process holds it (true), else shared (false, waiting while a sweep holds it alone).
bool lockImports(MediaStore::State& state, bool alone) {
    const Path file = state.dataRoot / MediaStore::importsLockName;
    // Opened without waiting: a FIFO at the name fails at once, as does anything but a file.
    platform::FileDescriptor lock(::open(file.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644));
    if (!lock.isOpen()) throw fs::filesystem_error("cannot open lock", file, std::error_code(errno, std::generic_category()));
    struct stat status {};
    if (::fstat(lock.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        throw fs::filesystem_error("not a regular file", file, std::make_error_code(std::errc::invalid_argument));
    }
    bool sole = alone && ::flock(lock.get(), LOCK_EX | LOCK_NB) == 0;
    if (!sole) {
        while (::flock(lock.get(), LOCK_SH) != 0 && errno == EINTR) {
        }
    }
    state.importsLock = std::move(lock);
    return sole;
}

Wallpaper importInto(MediaStore::State& state, mediaStore::Turn& turn, const Path& source,
                     const std::stop_token& stop) {
    // The name becomes the title and part of the file name, both kept in the user's state.
    const std::string name = source.filename().string();
    if (!text::isValidUtf8(name)) throw MediaFailure::invalid(chooseValidFile);

    const Path imports = state.dataRoot / MediaStore::importsFolder;
    fs::create_directories(imports);
    // From here on this process's imports are its own: no other process sweeps them.
    if (!state.importsLock.isOpen()) lockImports(state, /*alone*/ false);

    const std::int64_t key = randomNegativeKey();
    std::string extension = source.extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    extension = text::lowercased(extension);
    const std::string filename = std::to_string(key) + "." + extension;
    const std::string posterName = std::to_string(key) + "-poster.jpg";
    const Path destination = imports / filename;
    const Path poster = imports / posterName;
    const std::string temporaryName = uuid::random() + "." + extension;
    const Path temporary = imports / temporaryName;

    // Listed before the copy starts, so a copy that fails halfway (a full disk) goes too.
    // The source is read only when it is a regular file, opened without blocking.
    Leftovers leftovers;
    leftovers.files.push_back(temporary);
    platform::FolderHandle::open(imports, /*create*/ false).copyFile(source, temporaryName, stop);
    const auto fileSize = static_cast<std::int64_t>(fs::file_size(temporary));

    std::int64_t width = 0;
    std::int64_t height = 0;
    double duration = 0;
    std::string posterBytes;
    if (const auto image = imageDecoding::decode(temporary)) {
        if (image->width <= 0 || image->height <= 0) throw MediaFailure::invalid(chooseValidFile);
        platform::checkCancellation(stop);
        width = image->width;
        height = image->height;
        posterBytes = jpeg::encode(*image, 0.92, cannotCreatePoster, cannotFinishPoster);
    } else {
        const VideoInfo info = turn.await([&] { return videoProbe::videoInfo(temporary); });
        const RgbImage frame = turn.await([&] {
            return videoFrames::frameAt(temporary, std::min(info.seconds * 0.5, 1.0), 1600, 1000, stop);
        });
        if (info.width <= 0 || info.height <= 0) throw MediaFailure::invalid(chooseValidFile);
        platform::checkCancellation(stop);
        width = info.width;
        height = info.height;
        duration = info.seconds;
        posterBytes = jpeg::encode(frame, 0.92, cannotCreatePoster, cannotFinishPoster);
    }

    leftovers.files.push_back(poster);
    platform::files::writeAtomically(poster, posterBytes);
    fs::rename(temporary, destination);
    leftovers.files.clear();

    return Wallpaper(key, source.stem().string(), 100, width, height, fileSize, duration, nowInUtc(), 0, 0, false,
                     false, "", "", filename, posterName);
}

void sweepImports(MediaStore::State& state, const std::set<std::string>& recorded) {
    const Path imports = state.dataRoot / MediaStore::importsFolder;
    std::error_code error;
    if (!fs::is_directory(fs::symlink_status(imports, error))) return;
    // Another process holds the lock: its imports may not be recorded yet.
    if (!lockImports(state, /*alone*/ true)) return;
    for (fs::directory_iterator entry(imports, error), end; !error && entry != end; entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        std::error_code ignored;
        if (recorded.contains(name) || fs::is_directory(entry->symlink_status(ignored))) continue;
        fs::remove(entry->path(), ignored);
    }
    // Other processes may import again, alongside this one.
    ::flock(state.importsLock.get(), LOCK_SH);
}

}  // namespace

QCoro::Task<void> MediaStore::removeImportLeftovers(std::set<std::string> recorded) {
    return mediaStore::onExecutor(state_, {}, [recorded = std::move(recorded)](State& state, mediaStore::Turn&,
                                                                               std::stop_token) {
        try {
            sweepImports(state, recorded);
        } catch (const std::exception&) {
            // Litter stays until the next start.
        }
    });
}

QCoro::Task<Wallpaper> MediaStore::importFile(Path source, std::stop_token stop) {
    return mediaStore::onExecutor(state_, std::move(stop),
                                  [source](State& state, mediaStore::Turn& turn, std::stop_token token) {
                                      return importInto(state, turn, source, token);
                                  });
}

}  // namespace vividra
