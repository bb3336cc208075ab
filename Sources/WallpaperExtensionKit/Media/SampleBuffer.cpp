// Samples, formats and decoded frames.
#include "WallpaperExtensionKit/Media/SampleBuffer.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace vividra::media {

std::shared_ptr<const Image> Image::filled(int width, int height, double red, double green, double blue, double alpha) {
    auto image = std::make_shared<Image>();
    // Negative sizes become 0, which leaves the pixel vector empty. Rows are packed tightly at
    // four bytes per pixel.
    image->width = std::max(width, 0);
    image->height = std::max(height, 0);
    image->stride = image->width * 4;
    image->pixels.resize(static_cast<std::size_t>(image->stride) * static_cast<std::size_t>(image->height));
    // Each component is clamped to 0...1 and rounded to the nearest byte.
    auto byte = [](double v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); };
    // Colours are multiplied by alpha first, in blue, green, red, alpha order. For example, red 1
    // with alpha 0.5 stores lround(127.5) = 128 for red and 128 for alpha.
    const std::uint8_t pixel[4] = {byte(blue * alpha), byte(green * alpha), byte(red * alpha), byte(alpha)};
    for (std::size_t i = 0; i < image->pixels.size(); i += 4) std::memcpy(&image->pixels[i], pixel, 4);
    return image;
}

FormatDescription::FormatDescription(const AVCodecParameters& parameters) : parameters_(avcodec_parameters_alloc()) {
    // A failed allocation or copy frees what was allocated before throwing, because the destructor
    // does not run when a constructor throws.
    if (!parameters_ || avcodec_parameters_copy(parameters_, &parameters) < 0) {
        avcodec_parameters_free(&parameters_);
        throw std::bad_alloc();
    }
}

FormatDescription::~FormatDescription() {
    avcodec_parameters_free(&parameters_);
}

int FormatDescription::width() const {
    return parameters_->width;
}

int FormatDescription::height() const {
    return parameters_->height;
}

bool FormatDescription::matches(const FormatDescription& other) const {
    const auto& a = *parameters_;
    const auto& b = *other.parameters_;
    return a.codec_id == b.codec_id && a.width == b.width && a.height == b.height && a.format == b.format &&
           a.extradata_size == b.extradata_size &&
           (a.extradata_size == 0 || std::memcmp(a.extradata, b.extradata, static_cast<std::size_t>(a.extradata_size)) == 0);
}

int VideoFrame::width() const {
    // A decoded FFmpeg frame takes precedence over a still image; with neither, the size is 0.
    return frame ? frame->width : image ? image->width : 0;
}

int VideoFrame::height() const {
    return frame ? frame->height : image ? image->height : 0;
}

SampleBuffer::SampleBuffer(std::shared_ptr<const FormatDescription> format, const AVPacket& packet,
                           MediaTime presentationTime, MediaTime decodeTime, MediaTime duration)
    : format_(std::move(format)), presentationTime_(presentationTime), decodeTime_(decodeTime), duration_(duration) {
    AVPacket* copy = av_packet_alloc();
    // The copy takes its own reference to the packet's data, so the sample outlives the caller's
    // packet. On failure the copy is freed and bad_alloc is thrown.
    if (!copy || av_packet_ref(copy, &packet) < 0) {
        av_packet_free(&copy);
        throw std::bad_alloc();
    }
    // The deleter casts away const because the shared pointer holds a const packet, while
    // av_packet_free needs a mutable one.
    packet_ = std::shared_ptr<const AVPacket>(copy, [](const AVPacket* p) {
        auto* owned = const_cast<AVPacket*>(p);
        av_packet_free(&owned);
    });
}

SampleBuffer::SampleBuffer(std::shared_ptr<const Image> image)
    : image_(std::move(image)), presentationTime_(MediaTime::zero()) {}

SampleBuffer SampleBuffer::retimed(MediaTime presentationTime, MediaTime decodeTime, MediaTime duration) const {
    SampleBuffer copy = *this;
    copy.presentationTime_ = presentationTime;
    copy.decodeTime_ = decodeTime;
    copy.duration_ = duration;
    return copy;
}

bool SampleBuffer::isKeyFrame() const {
    // A still has no packet and counts as a key frame.
    return packet_ ? (packet_->flags & AV_PKT_FLAG_KEY) != 0 : true;
}

}  // namespace vividra::media
