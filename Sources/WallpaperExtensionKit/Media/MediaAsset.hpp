#pragma once
// A media file as the display pipeline opens it: its video tracks (the first video stream
// that is not cover art, with its rotation) loaded with a bound on how long the demuxer
// may block, and readers that hand out its compressed samples in stored form.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "WallpaperExtensionKit/Media/MediaError.hpp"
#include "WallpaperExtensionKit/Media/SampleBuffer.hpp"

struct AVFormatContext;

namespace vividra::media {

struct VideoTrack {
    int streamIndex = -1;
    std::shared_ptr<const FormatDescription> format;
    // Clockwise quarter turns a player applies to show the picture upright (0, 90, 180, 270).
    int rotation = 0;
    // The track's duration; invalid when the container gives none.
    MediaTime duration;
    double nominalFrameRate = 0.0;
};

class MediaAsset {
public:
    // How long opening the file and reading its stream information may block.
    static constexpr std::chrono::seconds defaultLoadLimit{10};

    explicit MediaAsset(std::filesystem::path file);

    const std::filesystem::path& file() const { return file_; }

    // Opens the file and finds its first video track. Throws MediaError: the demuxer's
    // error when the file cannot be opened or the load took longer than `limit`; nothing
    // when it opens but holds no video track (nullopt).
    std::optional<VideoTrack> loadFirstVideoTrack(std::chrono::milliseconds limit = defaultLoadLimit) const;
    // The same, but a file without a video track throws "No video track found in <file name>"
    // (domain NSCocoaErrorDomain, code 259).
    VideoTrack requireFirstVideoTrack(std::chrono::milliseconds limit = defaultLoadLimit) const;

private:
    std::filesystem::path file_;
};

// Reads one track's samples in their stored form, each reader with a demuxer of its own.
class PacketReader {
public:
    enum class Status { unknown, reading, completed, failed, cancelled };

    // Opens the asset's file for `track`. Throws MediaError when it cannot be opened.
    PacketReader(const MediaAsset& asset, VideoTrack track);
    ~PacketReader();
    PacketReader(const PacketReader&) = delete;
    PacketReader& operator=(const PacketReader&) = delete;

    // Before startReading: read only samples presented from `start` until `start + duration`
    // (+inf: to the end). Samples before `start` that the decoder needs come decode-only.
    void setTimeRange(MediaTime start, MediaTime duration);
    // Seeks to the start of the range; false (status failed) when that fails.
    bool startReading();
    // The next sample in decode order; nullopt at the end, after cancel, or on failure
    // (see status()).
    std::optional<SampleBuffer> copyNextSampleBuffer();
    // Any thread: ends reading; a demuxer blocked in a read gives up at once.
    void cancelReading();
    Status status() const { return status_.load(); }
    const VideoTrack& track() const { return track_; }
    const MediaAsset& asset() const { return asset_; }

private:
    MediaAsset asset_;
    VideoTrack track_;
    AVFormatContext* format_ = nullptr;
    std::atomic<bool> cancelled_{false};
    std::atomic<Status> status_{Status::unknown};
    MediaTime start_ = MediaTime::zero();
    MediaTime end_ = MediaTime::positiveInfinity();
};

}  // namespace vividra::media
