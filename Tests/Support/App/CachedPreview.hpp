#pragma once
// Media for the view tests and benchmarks without a network: a picture of one colour as
// JPEG bytes (a poster), and a preview put into a data folder's preview cache and vouched
// for by its ledger, as a finished download leaves it.

#include <QColor>
#include <QSize>

#include <filesystem>
#include <string>

#include "Support/TempDir.hpp"
#include "WallpaperCore/Catalog/MediaManifest.hpp"

namespace vividra::test {

std::string jpegOf(QColor colour, QSize size = {320, 180});

struct CachedPreview {
    // The catalogue's entry for the file: its name, size and digest.
    MediaAsset asset;
    std::filesystem::path file;
};

// Writes `bytes` as "Cache/Previews/<asset file name>" of the data folder `data` and records
// the file as verified in the folder's ledger ("verified-assets.json").
CachedPreview cachePreview(const TempDir& data, const std::string& bytes);

}  // namespace vividra::test
