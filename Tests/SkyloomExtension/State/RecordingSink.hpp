#pragma once
// A surface sink for the registry's tests: it records which contexts were invalidated.

#include <cstdint>
#include <mutex>
#include <vector>

#include "WallpaperExtensionKit/Surfaces/RemoteContext.hpp"

namespace vividra::extension::surfaceTest {

// Records which contexts were invalidated.
class RecordingSink final : public surfaces::SurfaceSink {
public:
    void buffersCreated(std::uint32_t, std::uint32_t, const surfaces::PixelLayout&, const std::vector<int>&) override {}
    void frameReady(std::uint32_t, std::uint32_t, int) override {}
    void invalidated(std::uint32_t contextId) override {
        std::lock_guard lock(mutex);
        ids.push_back(contextId);
    }
    std::vector<std::uint32_t> invalidatedIDs() {
        std::lock_guard lock(mutex);
        return ids;
    }

private:
    std::mutex mutex;
    std::vector<std::uint32_t> ids;
};

}  // namespace vividra::extension::surfaceTest
