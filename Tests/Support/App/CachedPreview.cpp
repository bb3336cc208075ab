// Media for the view tests and benchmarks without a network.
#include "Support/App/CachedPreview.hpp"

#include <QBuffer>
#include <QImage>

#include "Skyloom/MediaStore/MediaStore.hpp"
#include "Support/CatalogSamples.hpp"
#include "WallpaperCore/Delivery/AssetDownloader.hpp"

namespace vividra::test {

// A single-colour RGB image saved as JPEG at quality 95 into an in-memory buffer.
std::string jpegOf(QColor colour, QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 95);
    return bytes.toStdString();
}

// The asset entry comes from the bytes with an "mp4" extension; the file is named after it, and
// the ledger is flushed so the verification record is on disk before this returns.
CachedPreview cachePreview(const TempDir& data, const std::string& bytes) {
    CachedPreview cached{.asset = assetFor(bytes, "mp4")};
    cached.file = data.write("Cache/Previews/" + cached.asset.filename(), bytes);
    AssetDownloader ledger(data / MediaStore::ledgerName);
    ledger.recordVerified(cached.file, cached.asset);
    ledger.flush();
    return cached;
}

}  // namespace vividra::test
