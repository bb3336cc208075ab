#pragma once
// Media files made at test time with the `ffmpeg` command: short H.264 videos of a given
// size, colour and rotation, still images, an audio file with cover art and files that
// are no media at all. Nothing is committed; every file lands where the test asks.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vividra::test {

struct VideoSpec {
    int width = 320;   // even, for H.264
    int height = 180;  // even
    double seconds = 1.0;
    std::string colour = "blue";  // any colour name or 0xRRGGBB that ffmpeg knows
    // A lavfi source drawn in place of the plain colour (for example "testsrc2", whose
    // frames all differ), or empty.
    std::string pattern = {};
    int frameRate = 10;
    // Clockwise quarter turns the container asks players to apply (0, 90, 180, 270),
    // written into the track header's display matrix.
    int rotation = 0;
    bool audio = false;
    // An ffmpeg video filter applied to the picture (for example a drawbox), or empty.
    std::string filter = {};
    // The moov box first, so that a cut-off copy still has its header.
    bool fastStart = false;
    // A key frame every so many frames; 0 leaves it to the encoder.
    int keyFrameInterval = 0;
};

// Writes an H.264 MP4 (or MOV, by the extension of `file`) and returns `file`.
std::filesystem::path makeVideo(const std::filesystem::path& file, const VideoSpec& spec = {});

// Writes a still image of one colour; the format follows the extension of `file`
// (".png", ".jpg", ".bmp", ...).
std::filesystem::path makeImage(const std::filesystem::path& file, int width, int height,
                                const std::string& colour = "red");

// Writes an MP4 that holds only an AAC track of `seconds` and a PNG cover picture.
std::filesystem::path makeAudioWithCoverArt(const std::filesystem::path& file, double seconds = 1.0);

// Writes bytes that no demuxer recognises.
std::filesystem::path makeCorruptFile(const std::filesystem::path& file);

// Writes the first `fraction` of `source` to `file`.
std::filesystem::path makeTruncatedCopy(const std::filesystem::path& source, const std::filesystem::path& file,
                                        double fraction = 0.5);

// Makes `file` a sparse file of `size` bytes (it takes no space) last written `age` ago.
std::filesystem::path makeSparseFile(const std::filesystem::path& file, std::int64_t size,
                                     std::chrono::seconds age = std::chrono::seconds(0));

// Runs `ffmpeg -hide_banner -loglevel error -y <arguments>`; throws std::runtime_error
// with its error output when it fails.
void runFFmpeg(const std::vector<std::string>& arguments);

// The whole content of a file.
std::string readBytes(const std::filesystem::path& file);

}  // namespace vividra::test
