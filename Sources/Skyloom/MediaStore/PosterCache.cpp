// Poster thumbnails: QImageReader (scaled while decoding), libheif for HEIC, an LRU map.
#include "Skyloom/MediaStore/PosterCache.hpp"

#include <QFile>
#include <QImageReader>
#include <QString>
#include <QThread>

#include <algorithm>
#include <semaphore>

#include "Platform/FileSystem/Files.hpp"
#include "Skyloom/Concurrency/Tasks.hpp"
#include "Media/MediaInput.hpp"
#include "Skyloom/MediaStore/ImageDecoding.hpp"
#include "WallpaperCore/Diagnostics/Diagnostics.hpp"

namespace vividra {

namespace {

QSize boundedSize(QSize size) {
    const int longest = std::max(size.width(), size.height());
    if (longest <= PosterCache::maximumPixelSize) return size;
    return size.scaled(PosterCache::maximumPixelSize, PosterCache::maximumPixelSize, Qt::KeepAspectRatio);
}

std::optional<QImage> fromQt(const std::filesystem::path& file) {
    // A regular file only, opened without blocking; a picture above the pixel bound is
    // refused from its header.
    platform::FileDescriptor input;
    try {
        input = platform::files::openRegular(file);
    } catch (const std::filesystem::filesystem_error&) {
        return std::nullopt;
    }
    QFile device;
    if (!device.open(input.get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) return std::nullopt;
    QImageReader reader(&device);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    QSize size = reader.size();
    if (size.isValid() && !mediaInput::withinPixelBound(size.width(), size.height())) return std::nullopt;
    if (size.isValid()) {
        // The reader scales before it turns the picture; a quarter turn swaps the sides.
        reader.setScaledSize(boundedSize(size));
    }
    QImage image = reader.read();
    if (image.isNull()) return std::nullopt;
    if (std::max(image.width(), image.height()) > PosterCache::maximumPixelSize)
        image = image.scaled(boundedSize(image.size()), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

std::optional<QImage> fromHeif(const std::filesystem::path& file) {
    const auto decoded = imageDecoding::decode(file, /*applyOrientation*/ true);
    if (!decoded) return std::nullopt;
    QImage image(decoded->pixels.data(), decoded->width, decoded->height, decoded->width * 3, QImage::Format_RGB888);
    QImage owned = image.copy();
    if (std::max(owned.width(), owned.height()) > PosterCache::maximumPixelSize)
        owned = owned.scaled(boundedSize(owned.size()), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return owned;
}

// Decodes at once: half the cores, so that a page of posters decoding together leaves
// the others to the main thread and the transfers, and each decode runs on a core of its
// own instead of sharing one with the rest of the page.
std::counting_semaphore<>& decodeSlots() {
    static auto* gate = new std::counting_semaphore<>(std::max(2, QThread::idealThreadCount() / 2));
    return *gate;
}

}  // namespace

PosterCache& PosterCache::shared() {
    static auto* cache = new PosterCache();
    return *cache;
}

std::optional<QImage> PosterCache::decodeThumbnail(const std::filesystem::path& file) {
    if (auto image = fromQt(file)) return image;
    return fromHeif(file);
}

std::optional<QImage> PosterCache::image(const std::filesystem::path& file) {
    const std::string key = file.string();
    {
        std::lock_guard lock(mutex_);
        if (const auto found = entries_.find(key); found != entries_.end()) {
            uses_.splice(uses_.begin(), uses_, found->second.use);
            return found->second.image;
        }
    }
    decodeSlots().acquire();
    struct Release {
        ~Release() { decodeSlots().release(); }
    } release;
    // A file that yields no image (missing, not a picture) is a failed decode.
    const ActiveSpan span = Diagnostics::begin(PerformanceSpan::posterDecode, file.filename().string());
    std::optional<QImage> decoded;
    try {
        decoded = decodeThumbnail(file);
    } catch (...) {
        span.end(false, std::nullopt);
        throw;
    }
    span.end(decoded.has_value(), std::nullopt);
    if (!decoded) return std::nullopt;
    std::lock_guard lock(mutex_);
    insert(key, *decoded);
    return decoded;
}

QCoro::Task<std::optional<QImage>> PosterCache::imageAsync(std::filesystem::path file) {
    return tasks::runBlocking({}, [this, file](std::stop_token) { return image(file); });
}

void PosterCache::insert(const std::string& key, const QImage& image) {
    if (const auto found = entries_.find(key); found != entries_.end()) {
        totalCost_ -= found->second.cost;
        uses_.erase(found->second.use);
        entries_.erase(found);
    }
    const std::int64_t cost = static_cast<std::int64_t>(image.width()) * image.height() * 4;
    uses_.push_front(key);
    entries_.emplace(key, Entry{image, cost, uses_.begin()});
    totalCost_ += cost;
    while (!uses_.empty() && (entries_.size() > countLimit || totalCost_ > costLimit)) {
        const auto oldest = entries_.find(uses_.back());
        totalCost_ -= oldest->second.cost;
        entries_.erase(oldest);
        uses_.pop_back();
    }
}

std::size_t PosterCache::count() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

std::int64_t PosterCache::totalCost() const {
    std::lock_guard lock(mutex_);
    return totalCost_;
}

bool PosterCache::contains(const std::filesystem::path& file) const {
    std::lock_guard lock(mutex_);
    return entries_.contains(file.string());
}

void PosterCache::removeAll() {
    std::lock_guard lock(mutex_);
    entries_.clear();
    uses_.clear();
    totalCost_ = 0;
}

}  // namespace vividra
