#pragma once
// Whether OpenGL here is a software renderer, which decides the player's video output.
// Asking loads the OpenGL driver (tens of MiB that stay mapped), so the application asks
// a short-lived helper program and keeps none of it.

#include <filesystem>
#include <optional>

namespace vividra::openGLRenderer {

// The helper, built beside the application's executable: exits 0 for a hardware
// renderer, 1 for a software one (llvmpipe, softpipe, swrast, or none at all).
inline constexpr const char* helperName = "vividra-opengl-renderer";

// Asks OpenGL in this process (what the helper runs).
bool isSoftwareHere();

// The helper's answer: run `helper` and wait for it (at most 10 s on the monotonic
// clock); none when it cannot be started, is killed or does not answer in time.
std::optional<bool> askHelper(const std::filesystem::path& helper);

// Once per process: the helper's answer when the helper is beside the running
// executable, else this process's own (tests run without the bundle).
bool isSoftware();

}  // namespace vividra::openGLRenderer
