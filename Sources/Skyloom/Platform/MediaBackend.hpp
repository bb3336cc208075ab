#pragma once
// The views' media backend (GStreamer, under Qt Multimedia), started ahead of its first player.

namespace vividra::platform::mediaBackend {

// Starts GStreamer on a worker thread: its start reads its plug-in registry, or on the first
// launch builds it by loading every plug-in (about 0.6 s), which would otherwise happen on
// the main thread while the first preview's player is made. Qt Multimedia's own start then
// finds it started (GStreamer serialises its start, so a start from the main thread meanwhile
// waits for this one rather than running twice). Does nothing when GStreamer is not installed.
void startInBackground();

}  // namespace vividra::platform::mediaBackend
