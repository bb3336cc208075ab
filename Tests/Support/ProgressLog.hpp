#pragma once
// Records the progress values that one download request receives, from any thread.

#include <mutex>
#include <vector>

#include "WallpaperCore/Delivery/AssetDownloader.hpp"

namespace vividra::test {

class ProgressLog {
public:
    AssetDownloader::Progress callback() {
        return [this](const DownloadProgress& progress) {
            const std::scoped_lock lock(mutex_);
            values_.push_back(progress);
        };
    }
    std::vector<DownloadProgress> values() const {
        const std::scoped_lock lock(mutex_);
        return values_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<DownloadProgress> values_;
};

}  // namespace vividra::test
