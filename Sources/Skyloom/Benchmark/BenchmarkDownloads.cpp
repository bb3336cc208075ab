/*
 * Handles the files a benchmark run leaves behind: a uniquely named scratch folder, and the
 * clean-up that removes originals downloaded during the run. The clean-up compares the model's
 * downloaded set, after a fresh scan, with the `keeping` set taken before the originals
 * measurement, so it must run after every measurement that downloads.
 */
#include "Skyloom/Benchmark/BenchmarkDownloads.hpp"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <system_error>

#include "Skyloom/Model/AppModel.hpp"
#include "WallpaperCore/Support/ByteCount.hpp"
#include "WallpaperCore/Support/Uuid.hpp"

namespace vividra::Benchmark {

namespace fs = std::filesystem;

fs::path scratchDirectory() {
    std::error_code error;
    fs::path temporary = fs::temp_directory_path(error);
    // With no usable temporary folder, "/tmp" is used instead.
    if (error) temporary = "/tmp";
    const fs::path folder = temporary / ("Vividra-Benchmark-" + uuid::random());
    fs::create_directories(folder, error);
    return folder;
}

QCoro::Task<void> discardBenchmarkDownloads(AppModel& model, std::set<std::string> keeping) {
    // Scanning and enforcing the limit first makes the downloaded set match the disk before it is
    // compared.
    co_await model.scanDownloads();
    co_await model.enforceDownloadLimit();
    const IDSet protectedIDs = model.protectedDownloads();
    std::vector<std::string> removals;  // ascending, as the set holds them
    std::copy_if(model.downloaded().begin(), model.downloaded().end(), std::back_inserter(removals),
                 [&](const std::string& id) { return !keeping.contains(id) && !protectedIDs.contains(id); });
    if (removals.empty()) co_return;

    std::int64_t removed = 0;
    std::int64_t freed = 0;
    for (const std::string& id : removals) {
        const Wallpaper* known = model.findWallpaper(id);
        if (known == nullptr) continue;
        const Wallpaper wallpaper = *known;
        std::int64_t bytes = 0;
        // The freed size is the catalogue's listed original size, zero when there is no document
        // or no entry.
        if (const auto& manifest = model.deliveryManifest()) {
            if (const auto entry = manifest->assets.find(id); entry != manifest->assets.end()) {
                bytes = entry->second.original.bytes;
            }
        }
        try {
            co_await model.media().removeDownload(wallpaper);
        } catch (const std::exception&) {
            continue;  // still on disk: neither counted nor summed
        }
        ++removed;
        freed += bytes;
    }
    // Scanning again brings the model's downloaded set up to date after the removals.
    co_await model.scanDownloads();
    co_await model.enforceDownloadLimit();
    std::fputs(("cleanup                  removed " + std::to_string(removed) + " original(s) this run downloaded (" +
                byteCount::fileStyle(freed) + ")\n\n")
                   .c_str(),
               stdout);
}

}  // namespace vividra::Benchmark
