#pragma once
// Whether OpenGL here is a software renderer, which decides the player's video output.
// Asking loads the OpenGL driver (tens of MiB that stay mapped), so the application asks
// a short-lived helper program and keeps none of it; it waits for the helper on a worker
// thread, never on the main thread.

#include <qcoro/qcorotask.h>

#include <filesystem>
#include <optional>
#include <stop_token>

#include "Skyloom/DesktopEngine/OpenGLRendererProbe.hpp"

namespace vividra::openGLRenderer {

// The helper, built beside the application's executable: exits 0 for a hardware
// renderer, 1 for a software one (llvmpipe, softpipe, swrast, or none at all).
inline constexpr const char* helperName = "vividra-opengl-renderer";

// The helper's answer: run `helper` and wait for it (at most 10 s on the monotonic
// clock); none when it cannot be started, is killed, does not answer in time or `stop`
// fires first (the helper is then asked to end). Blocks: call it off the main thread.
std::optional<bool> askHelper(const std::filesystem::path& helper, std::stop_token stop = {});

// `askHelper` on a worker thread; the task resumes on the main thread with its answer.
// Throws platform::Cancelled when `stop` fires first.
QCoro::Task<std::optional<bool>> askHelperInBackground(std::filesystem::path helper, std::stop_token stop);

// Once per process (main thread): the helper's answer when the helper is beside the
// running executable, else this process's own (tests run without the bundle). Throws
// platform::Cancelled when `stop` fires before the answer; a later call asks again.
QCoro::Task<bool> isSoftware(std::stop_token stop);

}  // namespace vividra::openGLRenderer
