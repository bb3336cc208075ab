#pragma once
// One sample for a display: a compressed video packet with its stream's format and its
// times, or a still BGRA image. Copies share the packet's and image's bytes; a retimed
// copy changes only the times.

#include <cstdint>
#include <memory>
#include <vector>

#include "WallpaperExtensionKit/Media/MediaTime.hpp"

struct AVCodecParameters;
struct AVPacket;
struct AVFrame;

namespace vividra::media {

// A BGRA picture (premultiplied alpha, bytes blue, green, red, alpha), rows `stride` apart.
struct Image {
    int width = 0;
    int height = 0;
    int stride = 0;
    std::vector<std::uint8_t> pixels;

    // A width × height image filled with one colour (components 0...1, premultiplied).
    static std::shared_ptr<const Image> filled(int width, int height, double red, double green, double blue,
                                               double alpha = 1.0);
};

// The codec and picture size of a track, shared by every sample of it.
class FormatDescription {
public:
    // Copies `parameters`.
    explicit FormatDescription(const AVCodecParameters& parameters);
    ~FormatDescription();
    FormatDescription(const FormatDescription&) = delete;
    FormatDescription& operator=(const FormatDescription&) = delete;

    const AVCodecParameters& parameters() const { return *parameters_; }
    int width() const;
    int height() const;
    // Same codec, size and codec configuration (a decoder for one decodes the other).
    bool matches(const FormatDescription& other) const;

private:
    AVCodecParameters* parameters_;
};

// A decoded picture: an FFmpeg frame in its own pixel format, or a still image.
struct VideoFrame {
    std::shared_ptr<const AVFrame> frame;
    std::shared_ptr<const Image> image;
    // The presentation time of the sample it came from (zero for a still).
    MediaTime time;
    int width() const;
    int height() const;
};

class SampleBuffer {
public:
    // A compressed sample. `packet` is referenced, not copied.
    SampleBuffer(std::shared_ptr<const FormatDescription> format, const AVPacket& packet, MediaTime presentationTime,
                 MediaTime decodeTime, MediaTime duration);
    // A still: shown as it is; presentation time zero, duration and decode time invalid.
    explicit SampleBuffer(std::shared_ptr<const Image> image);

    // A copy with new times that shares the packet's bytes.
    SampleBuffer retimed(MediaTime presentationTime, MediaTime decodeTime, MediaTime duration) const;

    MediaTime presentationTime() const { return presentationTime_; }
    MediaTime decodeTime() const { return decodeTime_; }
    MediaTime duration() const { return duration_; }
    bool isKeyFrame() const;
    const std::shared_ptr<const FormatDescription>& format() const { return format_; }
    // The packet (nullptr for a still).
    const AVPacket* packet() const { return packet_.get(); }
    const std::shared_ptr<const Image>& image() const { return image_; }

    // Shown at once when it reaches the display, whatever its time.
    bool displayImmediately() const { return displayImmediately_; }
    void setDisplayImmediately(bool value) { displayImmediately_ = value; }
    // Decoded only (it lies before the start of the reader's range): never shown.
    bool decodeOnly() const { return decodeOnly_; }
    void setDecodeOnly(bool value) { decodeOnly_ = value; }

private:
    std::shared_ptr<const FormatDescription> format_;
    std::shared_ptr<const AVPacket> packet_;
    std::shared_ptr<const Image> image_;
    MediaTime presentationTime_;
    MediaTime decodeTime_;
    MediaTime duration_;
    bool displayImmediately_ = false;
    bool decodeOnly_ = false;
};

}  // namespace vividra::media
