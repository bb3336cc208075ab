#pragma once
// Clips for the display tests, made once per test program with the ffmpeg command (an
// argument vector, no shell), and a clock that reads a manual scheduler's time, so that
// a timebase and the display's wake-ups move together when a test advances time.

#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Platform/System/Processes.hpp"
#include "Platform/Time/Clock.hpp"
#include "Platform/Time/Scheduler.hpp"
#include "Support/TempDir.hpp"

namespace vividra::test {

inline void runFFmpegCommand(const std::vector<std::string>& arguments) {
    std::vector<std::string> all{"-hide_banner", "-nostdin", "-loglevel", "error", "-y"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    auto process = platform::ChildProcess::launch("/usr/bin/ffmpeg", all, true);
    while (process.isRunning()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (process.terminationStatus() != 0) throw std::runtime_error("ffmpeg failed: " + process.standardError());
}

// A folder that lives as long as the test program.
inline const TempDir& mediaFolder() {
    static const TempDir folder;
    return folder;
}

// testsrc2 at `width`×`height`, `rate` frames a second, `seconds` long, a key frame every
// `gop` frames, H.264 without B-frames unless `bFrames`; made once per distinct name.
inline std::filesystem::path clip(const std::string& name, int width = 320, int height = 180, int rate = 10,
                                  double seconds = 3.0, int gop = 10, bool bFrames = false) {
    const auto file = mediaFolder() / name;
    if (std::filesystem::exists(file)) return file;
    runFFmpegCommand({"-f", "lavfi", "-i",
                      "testsrc2=s=" + std::to_string(width) + "x" + std::to_string(height) + ":r=" +
                          std::to_string(rate) + ":d=" + std::to_string(seconds),
                      "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-g", std::to_string(gop),
                      "-bf", bFrames ? "2" : "0", "-x264-params", bFrames ? "b-adapt=0" : "bframes=0",
                      file.string()});
    return file;
}

// A copy of `source` whose track header asks players to turn it a quarter clockwise.
inline std::filesystem::path quarterTurnedCopy(const std::filesystem::path& source, const std::string& name) {
    const auto file = mediaFolder() / name;
    std::ifstream in(source, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto box = bytes.find("tkhd");
    if (box == std::string::npos) throw std::runtime_error("no track header");
    const std::size_t matrix = box + 8 + (bytes[box + 4] == 1 ? 32 : 20) + 16;
    const std::int32_t values[9] = {0, 65536, 0, -65536, 0, 0, 0, 0, 0x40000000};
    for (int i = 0; i < 9; ++i)
        for (int b = 0; b < 4; ++b)
            bytes[matrix + 4 * static_cast<std::size_t>(i) + static_cast<std::size_t>(b)] =
                static_cast<char>(static_cast<std::uint32_t>(values[i]) >> (24 - 8 * b));
    std::ofstream(file, std::ios::binary) << bytes;
    return file;
}

// An audio-only file with a picture as cover art.
inline std::filesystem::path audioWithCover() {
    const auto file = mediaFolder() / "audio-cover.mp4";
    if (std::filesystem::exists(file)) return file;
    const auto cover = mediaFolder() / "cover.png";
    runFFmpegCommand({"-f", "lavfi", "-i", "color=c=red:s=64x64:d=1", "-frames:v", "1", cover.string()});
    runFFmpegCommand({"-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-i", cover.string(), "-map", "0:a",
                      "-map", "1:v", "-c:a", "aac", "-c:v", "png", "-disposition:v:0", "attached_pic",
                      file.string()});
    return file;
}

// Reads the time of a manual scheduler as its monotonic seconds.
class SchedulerClock final : public platform::Clock {
public:
    explicit SchedulerClock(const platform::ManualScheduler& scheduler) : scheduler_(scheduler) {}
    double now() const override { return monotonic(); }
    double monotonic() const override {
        return std::chrono::duration<double>(scheduler_.now()).count();
    }

private:
    const platform::ManualScheduler& scheduler_;
};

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
