// Importing the user's files: a copy in "Imports" under a fresh negative key, a JPEG
// poster, and the new wallpaper record.
#include <sys/random.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <system_error>

#include <fmt/format.h>

#include "Platform/Concurrency/Cancellation.hpp"
#include "Platform/FileSystem/Files.hpp"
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

Wallpaper importInto(const MediaStore::State& state, mediaStore::Turn& turn, const Path& source,
                     const std::stop_token& stop) {
    // The name becomes the title and part of the file name, both kept in the user's state.
    const std::string name = source.filename().string();
    if (!text::isValidUtf8(name)) throw MediaFailure::invalid(chooseValidFile);

    const Path imports = state.dataRoot / MediaStore::importsFolder;
    fs::create_directories(imports);

    const std::int64_t key = randomNegativeKey();
    std::string extension = source.extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    extension = text::lowercased(extension);
    const std::string filename = std::to_string(key) + "." + extension;
    const std::string posterName = std::to_string(key) + "-poster.jpg";
    const Path destination = imports / filename;
    const Path poster = imports / posterName;
    const Path temporary = imports / (uuid::random() + "." + extension);

    Leftovers leftovers;
    fs::copy_file(source, temporary);
    leftovers.files.push_back(temporary);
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

}  // namespace

QCoro::Task<Wallpaper> MediaStore::importFile(Path source, std::stop_token stop) {
    return mediaStore::onExecutor(state_, std::move(stop),
                                  [source](State& state, mediaStore::Turn& turn, std::stop_token token) {
                                      return importInto(state, turn, source, token);
                                  });
}

}  // namespace vividra
