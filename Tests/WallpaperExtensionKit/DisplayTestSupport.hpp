#pragma once
// What the stand-in display's tests share: one folder of generated clips per test program
// (made with the shared test media maker, once per name) and a bounded wait for what the
// display's own threads do.

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "Support/SchedulerClock.hpp"
#include "Support/TempDir.hpp"
#include "Support/TestMedia.hpp"

namespace vividra::test {

// A folder that lives as long as the test program.
inline const TempDir& mediaFolder() {
    static const TempDir folder;
    return folder;
}

// testsrc2 (every frame differs) at `width`×`height`, `rate` frames a second, `seconds`
// long, a key frame every ten frames, no B-frames; made once per distinct name.
inline std::filesystem::path clip(const std::string& name, int width = 320, int height = 180, int rate = 10,
                                  double seconds = 3.0) {
    const auto file = mediaFolder() / name;
    if (std::filesystem::exists(file)) return file;
    return makeVideo(file, {.width = width, .height = height, .seconds = seconds, .pattern = "testsrc2",
                            .frameRate = rate, .keyFrameInterval = 10});
}

// Waits (real time, bounded) until `condition` holds; the display decodes on its own thread.
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = std::chrono::milliseconds(10'000)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace vividra::test
