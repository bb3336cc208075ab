#pragma once
// The process-wide memory cache of decoded poster thumbnails, keyed by file path: at most
// 200 images and 100 MiB of pixels (width x height x 4 each), least recently used first
// out. Thread-safe; decoding runs on the caller's thread, never on the main thread.

#include <QImage>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <filesystem>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace vividra {

class PosterCache {
public:
    static constexpr std::int64_t costLimit = 104'857'600;
    static constexpr std::size_t countLimit = 200;
    // Longest side of a decoded thumbnail.
    static constexpr int maximumPixelSize = 1600;

    PosterCache() = default;
    PosterCache(const PosterCache&) = delete;
    PosterCache& operator=(const PosterCache&) = delete;

    // The one instance, created on first use.
    static PosterCache& shared();

    // The cached image of `file`, or its thumbnail decoded now (span "poster.decode"):
    // orientation applied, longest side at most 1600 pixels, never enlarged. None for a
    // file that is missing or no image (nothing is cached then, and the decode's sample
    // is a failed one). Blocking; any thread.
    std::optional<QImage> image(const std::filesystem::path& file);
    // The same on a worker, for main-thread tasks.
    QCoro::Task<std::optional<QImage>> imageAsync(std::filesystem::path file);

    // Decodes a thumbnail as `image` does, without the cache.
    static std::optional<QImage> decodeThumbnail(const std::filesystem::path& file);

    std::size_t count() const;
    std::int64_t totalCost() const;
    bool contains(const std::filesystem::path& file) const;
    // Forgets every decoded image; the files are left alone, and later requests decode
    // them again.
    void removeAll();

private:
    struct Entry {
        QImage image;
        std::int64_t cost = 0;
        std::list<std::string>::iterator use;
    };

    void insert(const std::string& key, const QImage& image);

    mutable std::mutex mutex_;
    std::map<std::string, Entry> entries_;
    std::list<std::string> uses_;  // most recently used first
    std::int64_t totalCost_ = 0;
};

}  // namespace vividra
