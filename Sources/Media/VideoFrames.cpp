// Frame decoding with libavcodec and libswscale, JPEG with libturbojpeg.
#include "Media/VideoFrames.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <memory>

#include <unistd.h>

#include "Platform/Concurrency/Cancellation.hpp"
#include "Platform/FileSystem/Files.hpp"
#include "Media/MediaFailure.hpp"
#include "Media/MediaInput.hpp"

namespace vividra {

namespace {

// Each deleter receives its own copy of the pointer, so the library's free-and-null functions can
// take its address.
struct CodecFree {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameFree {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketFree {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct ScalerFree {
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};
struct TurboFree {
    void operator()(void* handle) const { tjDestroy(handle); }
};
using Codec = std::unique_ptr<AVCodecContext, CodecFree>;
using Frame = std::unique_ptr<AVFrame, FrameFree>;
using Packet = std::unique_ptr<AVPacket, PacketFree>;
using Scaler = std::unique_ptr<SwsContext, ScalerFree>;
using Turbo = std::unique_ptr<void, TurboFree>;

// Clockwise quarter turns the display matrix asks for (0 to 3).
int quarterTurns(const std::int32_t* matrix) {
    if (!matrix) return 0;
    const double counterClockwise = av_display_rotation_get(matrix);
    if (std::isnan(counterClockwise)) return 0;
    // av_display_rotation_get gives counter-clockwise degrees, so the sign is flipped; lround
    // absorbs small deviations such as 89.6 degrees. For 270 counter-clockwise, turns is -3, and
    // ((-3 % 4) + 4) % 4 = 1 clockwise turn.
    const long turns = std::lround(-counterClockwise / 90.0);
    return static_cast<int>(((turns % 4) + 4) % 4);
}

RgbImage rotated(const RgbImage& image, int turns) {
    // No turn returns a copy of the input unchanged.
    if (turns == 0) return image;
    RgbImage out;
    // An odd number of quarter turns exchanges width and height.
    const bool swaps = turns % 2 == 1;
    out.width = swaps ? image.height : image.width;
    out.height = swaps ? image.width : image.height;
    out.pixels.resize(image.pixels.size());
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            int sx = 0;
            int sy = 0;
            switch (turns) {
                // Each output pixel (x, y) is pulled from its source. For a 2 x 1 row turned
                // clockwise, out(0,0) reads source (0,0) and out(0,1) reads source (1,0), so the
                // left end ends up on top.
                case 1: sx = y; sy = image.height - 1 - x; break;                     // clockwise
                case 2: sx = image.width - 1 - x; sy = image.height - 1 - y; break;   // half turn
                default: sx = image.width - 1 - y; sy = x; break;                     // counter-clockwise
            }
            // Byte offsets in packed rows of three bytes per pixel, computed in size_t so large
            // images do not overflow int.
            const auto from = (static_cast<std::size_t>(sy) * image.width + sx) * 3;
            const auto to = (static_cast<std::size_t>(y) * out.width + x) * 3;
            std::copy_n(image.pixels.begin() + static_cast<std::ptrdiff_t>(from), 3,
                        out.pixels.begin() + static_cast<std::ptrdiff_t>(to));
        }
    }
    return out;
}

RgbImage toRgb(const AVFrame& frame, int width, int height) {
    // One scaler converts the frame's pixel format to RGB24 and scales it to width x height in a
    // single bicubic pass.
    const Scaler scaler(sws_getContext(frame.width, frame.height, static_cast<AVPixelFormat>(frame.format), width,
                                       height, AV_PIX_FMT_RGB24, SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!scaler) throw FrameError("The video frame could not be converted.");
    // Rows are packed with no padding (stride width * 3), matching RgbImage's layout.
    RgbImage image{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3)};
    std::uint8_t* planes[4] = {image.pixels.data(), nullptr, nullptr, nullptr};
    int strides[4] = {width * 3, 0, 0, 0};
    sws_scale(scaler.get(), frame.data, frame.linesize, 0, frame.height, planes, strides);
    return image;
}

}  // namespace

namespace videoFrames {

Size fitted(int width, int height, int maxWidth, int maxHeight) {
    // Capping the scale at 1 keeps the picture from being enlarged. 3840 x 2160 in a 1920 x 1920
    // box gives min(1, 0.5, 0.889) = 0.5, so the result is 1920 x 1080.
    const double scale = std::min({1.0, static_cast<double>(maxWidth) / width, static_cast<double>(maxHeight) / height});
    if (scale >= 1.0) return {width, height};
    // Each side is kept at least 1: 10000 x 1 in a 100 x 100 box scales by 0.01, the height rounds
    // to 0, and it is raised to 1.
    return {std::max(1, static_cast<int>(std::lround(width * scale))),
            std::max(1, static_cast<int>(std::lround(height * scale)))};
}

RgbImage frameAt(const std::filesystem::path& file, double seconds, int maxWidth, int maxHeight,
                 std::stop_token stop) {
    const mediaInput::Format format = mediaInput::open(file);
    if (!format) throw FrameError("The video could not be opened.");
    if (mediaInput::findStreamInfo(*format) < 0) throw FrameError("The video could not be read.");
    const AVStream* stream = mediaInput::firstVideoStream(*format);
    if (!stream) throw FrameError("The file holds no video track.");
    // A stream whose width is still unknown passes here; the decoder's max_pixels below still
    // bounds every frame it decodes.
    if (stream->codecpar->width > 0 &&
        !mediaInput::withinPixelBound(stream->codecpar->width, stream->codecpar->height))
        throw FrameError("The video's frames are too large.");
    const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!decoder) throw FrameError("The video cannot be decoded here.");
    const Codec codec(avcodec_alloc_context3(decoder));
    if (!codec || avcodec_parameters_to_context(codec.get(), stream->codecpar) < 0)
        throw FrameError("The video cannot be decoded here.");
    // A thread count of 0 lets libavcodec choose the number of decoding threads.
    codec->thread_count = 0;
    codec->max_pixels = mediaInput::maximumPixels;
    if (avcodec_open2(codec.get(), decoder, nullptr) < 0) throw FrameError("The video cannot be decoded here.");

    const double timeBase = av_q2d(stream->time_base);
    // At or before zero seconds no seek is made and decoding starts from the beginning. Otherwise
    // the target is in the stream's time base (2.5 s at 1/90000 is 225000), and
    // AVSEEK_FLAG_BACKWARD lands on a keyframe at or before it, from which the decoder can reach
    // the target.
    if (seconds > 0 && timeBase > 0) {
        const auto target = static_cast<std::int64_t>(seconds / timeBase);
        av_seek_frame(format.get(), stream->index, target, AVSEEK_FLAG_BACKWARD);
    }

    const Packet packet(av_packet_alloc());
    Frame frame(av_frame_alloc());
    // Each decoded frame is swapped into shown and the other frame is cleared for the next
    // receive, so shown always holds the latest frame, which is the last one when the video ends
    // before the target.
    Frame shown(av_frame_alloc());
    bool haveFrame = false;
    bool reached = false;
    bool draining = false;
    const auto receive = [&] {
        while (!reached && avcodec_receive_frame(codec.get(), frame.get()) == 0) {
            std::swap(frame, shown);
            av_frame_unref(frame.get());
            haveFrame = true;
            const std::int64_t pts = shown->best_effort_timestamp;
            // The 1 ms tolerance absorbs rounding in pts * timeBase: at 1/30 s, pts 60 counts as
            // reaching 2.0 s. A frame without a timestamp is taken at once.
            if (pts == AV_NOPTS_VALUE || static_cast<double>(pts) * timeBase + 1e-3 >= seconds) reached = true;
        }
    };
    while (!reached && !draining) {
        platform::checkCancellation(stop);
        const int read = av_read_frame(format.get(), packet.get());
        if (read < 0) {
            draining = true;
            // A null packet puts the decoder into draining, so the following receive returns the
            // frames it still buffers; the loop then ends after this single drain pass.
            avcodec_send_packet(codec.get(), nullptr);
        } else {
            // Packets of other streams are dropped, and every packet is unreferenced so
            // av_read_frame can reuse it.
            if (packet->stream_index == stream->index) avcodec_send_packet(codec.get(), packet.get());
            av_packet_unref(packet.get());
        }
        receive();
    }
    // Checked again so that a stop requested during the final drain is still reported.
    platform::checkCancellation(stop);
    if (!haveFrame || shown->width <= 0 || shown->height <= 0) throw FrameError("The video has no frame to show.");

    // The size is fitted in the displayed orientation, then scaled in the stored one. A 1920 x
    // 1080 frame with one turn in a 960 x 960 box fits as 540 x 960, is scaled to 960 x 540, and
    // is turned to 540 x 960.
    const int turns = quarterTurns(mediaInput::displayMatrix(*stream));
    const bool swaps = turns % 2 == 1;
    const Size shownSize = fitted(swaps ? shown->height : shown->width, swaps ? shown->width : shown->height,
                                  maxWidth, maxHeight);
    const RgbImage upright = toRgb(*shown, swaps ? shownSize.height : shownSize.width,
                                   swaps ? shownSize.width : shownSize.height);
    return rotated(upright, turns);
}

}  // namespace videoFrames

namespace jpeg {

std::string encode(const RgbImage& image, double quality, const char* cannotCreate, const char* cannotFinish) {
    const Turbo encoder(tjInitCompress());
    if (!encoder) throw MediaFailure::invalid(cannotCreate);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // quality 0.96 gives level 96; the clamp turns 0 or negative values into 1 and anything above
    // 1 into 100.
    const int level = std::clamp(static_cast<int>(std::lround(quality * 100)), 1, 100);
    // A pitch of 0 tells turbojpeg that rows are packed at width * 3 bytes, as RgbImage stores
    // them.
    const int result = tjCompress2(encoder.get(), image.pixels.data(), image.width, 0, image.height, TJPF_RGB, &buffer,
                                   &size, TJSAMP_420, level, TJFLAG_ACCURATEDCT);
    if (result != 0 || !buffer) {
        tjFree(buffer);
        throw MediaFailure::invalid(cannotFinish);
    }
    // The bytes are copied out before the turbojpeg-allocated buffer is freed.
    std::string bytes(reinterpret_cast<const char*>(buffer), size);
    tjFree(buffer);
    return bytes;
}

std::optional<videoFrames::Size> headerSize(const std::filesystem::path& file) {
    // Only the first 64 KiB is given to the header parser, so a size declared after that point is
    // not seen.
    std::string head(64 * 1024, '\0');
    std::size_t filled = 0;
    try {
        // Only a regular file, opened without blocking: a FIFO at a still's name fails at once.
        const platform::FileDescriptor input = platform::files::openRegular(file);
        while (filled < head.size()) {
            const ssize_t count = ::read(input.get(), head.data() + filled, head.size() - filled);
            // A read interrupted by a signal is retried; end of file or any other error stops
            // reading and keeps the bytes already read.
            if (count < 0 && errno == EINTR) continue;
            if (count <= 0) break;
            filled += static_cast<std::size_t>(count);
        }
    } catch (const std::filesystem::filesystem_error&) {
        // Failing to open the file yields no size rather than an exception.
        return std::nullopt;
    }
    head.resize(filled);
    if (head.empty()) return std::nullopt;
    const Turbo decoder(tjInitDecompress());
    if (!decoder) return std::nullopt;
    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colourspace = 0;
    if (tjDecompressHeader3(decoder.get(), reinterpret_cast<const unsigned char*>(head.data()),
                            static_cast<unsigned long>(head.size()), &width, &height, &subsampling,
                            &colourspace) != 0)
        return std::nullopt;
    // A header that parses but declares a zero or negative side yields no size.
    if (width <= 0 || height <= 0) return std::nullopt;
    return videoFrames::Size{width, height};
}

}  // namespace jpeg
}  // namespace vividra
