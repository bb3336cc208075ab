#pragma once
// The views' media backend (GStreamer, under Qt Multimedia), started ahead of its first player
// when its first start is a long one.

#include <filesystem>
#include <optional>

namespace vividra::platform::mediaBackend {

// Whether GStreamer has a plug-in registry to read: the file named by `registryVariable`
// ($GST_REGISTRY_1_0, else $GST_REGISTRY) when given, else a "registry.<arch>.bin" in
// "gstreamer-1.0" of `cacheHome`.
bool hasRegistry(const std::filesystem::path& cacheHome, const std::optional<std::filesystem::path>& registryVariable);

// On a first launch, when GStreamer has no registry yet, starts GStreamer on a worker thread:
// its first start builds the registry by loading every plug-in (about 0.6 s), which would
// otherwise happen on the main thread while the first preview's player is made. Qt
// Multimedia's own start then finds it started (GStreamer serialises its start, so a start
// from the main thread meanwhile waits for this one rather than running twice). With a
// registry, reading it is short and a start beside the window's making only delays the
// window, so nothing is done. Nothing either when GStreamer is not installed.
void startInBackground();

}  // namespace vividra::platform::mediaBackend
