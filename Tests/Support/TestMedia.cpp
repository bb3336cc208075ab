// Test media through the ffmpeg command (the platform's processes, an argument vector,
// no shell).
#include "Support/TestMedia.hpp"

#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "Platform/System/Processes.hpp"

namespace vividra::test {

namespace fs = std::filesystem;

namespace {

void writeBytes(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

void putBigEndian(std::string& bytes, std::size_t offset, std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    // Most significant byte first: i = 0 takes bits 31–24 and i = 3 bits 7–0, so 65536 becomes 00
    // 01 00 00.
    for (int i = 0; i < 4; ++i) bytes[offset + static_cast<std::size_t>(i)] = static_cast<char>(bits >> (24 - 8 * i));
}

// Sets the display matrix of the first track header ("tkhd") to a quarter-turn rotation.
void rotateFirstTrack(const fs::path& file, int rotation) {
    // Entries a, b, c, d in 16.16 fixed point, where 65536 is 1.0; 0 falls to the error too, as
    // makeVideo never passes it.
    std::array<std::int32_t, 4> abcd{};
    switch (rotation) {
        case 90: abcd = {0, 65536, -65536, 0}; break;
        case 180: abcd = {-65536, 0, 0, -65536}; break;
        case 270: abcd = {0, -65536, 65536, 0}; break;
        default: throw std::invalid_argument("rotation must be 0, 90, 180 or 270");
    }
    std::string bytes = readBytes(file);
    const auto box = bytes.find("tkhd");
    if (box == std::string::npos) throw std::runtime_error("no track header in " + file.string());
    const bool version1 = bytes[box + 4] == 1;
    // After the type come 4 bytes of version and flags, then times, track ID and duration (32
    // bytes in version 1, 20 in version 0), then 16 bytes up to the matrix; with "tkhd" at 100 in
    // version 0, the matrix starts at 144.
    const std::size_t matrix = box + 8 + (version1 ? 32 : 20) + 16;
    // Row order a, b, u, c, d, v, x, y, w: u, v and the translation x, y are 0, and w is 1.0 in
    // 2.30 fixed point; all 36 bytes are rewritten in place.
    const std::array<std::int32_t, 9> values{abcd[0], abcd[1], 0, abcd[2], abcd[3], 0, 0, 0, 0x40000000};
    for (std::size_t i = 0; i < values.size(); ++i) putBigEndian(bytes, matrix + 4 * i, values[i]);
    writeBytes(file, bytes);
}

}  // namespace

// The ffmpeg command found on PATH.
const fs::path& ffmpegCommand() {
    // Searched once, on the first call; if it throws, the static stays uninitialized and the next
    // call searches again.
    static const fs::path command = [] {
        const char* path = std::getenv("PATH");
        // An unset PATH falls back to /usr/bin:/bin; for /a:/b the candidates are /a/ffmpeg, then
        // /b/ffmpeg, and the first executable one wins.
        std::string_view folders = path ? path : "/usr/bin:/bin";
        while (!folders.empty()) {
            const auto end = folders.find(':');
            const fs::path candidate = fs::path(folders.substr(0, end)) / "ffmpeg";
            if (::access(candidate.c_str(), X_OK) == 0) return candidate;
            folders.remove_prefix(end == std::string_view::npos ? folders.size() : end + 1);
        }
        throw std::runtime_error("the ffmpeg command is not installed");
    }();
    return command;
}

void runFFmpeg(const std::vector<std::string>& arguments) {
    // -y lets ffmpeg overwrite the output and -nostdin keeps it from reading the test's input;
    // only errors reach standard error.
    std::vector<std::string> list{"-hide_banner", "-nostdin", "-loglevel", "error", "-y"};
    list.insert(list.end(), arguments.begin(), arguments.end());
    auto process = platform::ChildProcess::launch(ffmpegCommand(), list, /*captureStandardError*/ true);
    // Polled every 2 ms; past two minutes the process is terminated and the test fails with an
    // exception carrying no ffmpeg output.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (process.isRunning()) {
        if (std::chrono::steady_clock::now() > deadline) {
            process.terminate();
            throw std::runtime_error("ffmpeg did not finish");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (process.terminationStatus() != 0) throw std::runtime_error("ffmpeg failed: " + process.standardError());
}

std::string readBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + file.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

fs::path makeVideo(const fs::path& file, const VideoSpec& spec) {
    fs::create_directories(file.parent_path());
    // The lavfi source is a solid colour when pattern is empty, otherwise the named pattern, both
    // given as s=WxH:d=…:r=… options.
    const std::string colour = (spec.pattern.empty() ? "color=c=" + spec.colour + ":s=" : spec.pattern + "=s=") +
                               std::to_string(spec.width) + "x" + std::to_string(spec.height) +
                               ":d=" + std::to_string(spec.seconds) + ":r=" + std::to_string(spec.frameRate);
    std::vector<std::string> arguments{"-f", "lavfi", "-i", colour};
    if (spec.audio) {
        // A 440 Hz sine of the same length as a second input; -shortest then ends the output with
        // the shorter stream.
        arguments.insert(arguments.end(), {"-f", "lavfi", "-i", "sine=frequency=440:duration=" +
                                                                    std::to_string(spec.seconds)});
    }
    if (!spec.filter.empty()) arguments.insert(arguments.end(), {"-vf", spec.filter});
    arguments.insert(arguments.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
    if (spec.keyFrameInterval > 0) arguments.insert(arguments.end(), {"-g", std::to_string(spec.keyFrameInterval)});
    if (spec.audio) arguments.insert(arguments.end(), {"-c:a", "aac", "-shortest"});
    if (spec.fastStart) arguments.insert(arguments.end(), {"-movflags", "+faststart"});
    arguments.push_back(file.string());
    runFFmpeg(arguments);
    // Rotation is not encoded: the finished file's track header is patched afterwards.
    if (spec.rotation != 0) rotateFirstTrack(file, spec.rotation);
    return file;
}

fs::path makeImage(const fs::path& file, int width, int height, const std::string& colour) {
    fs::create_directories(file.parent_path());
    runFFmpeg({"-f", "lavfi", "-i",
               "color=c=" + colour + ":s=" + std::to_string(width) + "x" + std::to_string(height) + ":d=1",
               "-frames:v", "1", "-update", "1", file.string()});
    return file;
}

fs::path makeAudioWithCoverArt(const fs::path& file, double seconds) {
    fs::create_directories(file.parent_path());
    // The cover goes next to the output as <stem>-cover.png and is deleted once muxed; a file of
    // that name already there is overwritten.
    const fs::path cover = file.parent_path() / (file.stem().string() + "-cover.png");
    makeImage(cover, 64, 64, "yellow");
    // Audio from input 0 and the image from input 1, stored as PNG and marked attached_pic, so it
    // is cover art rather than a video stream.
    runFFmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=" + std::to_string(seconds), "-i",
               cover.string(), "-map", "0:a", "-map", "1:v", "-c:a", "aac", "-c:v", "png", "-disposition:v:0",
               "attached_pic", file.string()});
    fs::remove(cover);
    return file;
}

fs::path makeCorruptFile(const fs::path& file) {
    std::string bytes;
    for (int i = 0; i < 4096; ++i) bytes.push_back(static_cast<char>((i * 7919 + 13) % 251));
    writeBytes(file, "This is not a video.\n" + bytes);
    return file;
}

fs::path makeSparseFile(const fs::path& file, std::int64_t size, std::chrono::seconds age) {
    fs::create_directories(file.parent_path());
    // An existing file keeps its start; resize_file then extends it with a hole or cuts it to
    // size, and the time is set age before now.
    if (!fs::exists(file)) writeBytes(file, "");
    fs::resize_file(file, static_cast<std::uintmax_t>(size));
    fs::last_write_time(file, fs::file_time_type::clock::now() - age);
    return file;
}

fs::path makeTruncatedCopy(const fs::path& source, const fs::path& file, double fraction) {
    const std::string bytes = readBytes(source);
    // The length is truncated toward zero: fraction 0.5 of 1001 bytes keeps 500.
    writeBytes(file, bytes.substr(0, static_cast<std::size_t>(static_cast<double>(bytes.size()) * fraction)));
    return file;
}

}  // namespace vividra::test
