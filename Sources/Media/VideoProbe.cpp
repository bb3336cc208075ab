// The video probe over libavformat.
#include "Media/VideoProbe.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cmath>
#include <limits>
#include <string_view>

#include "Media/MediaFailure.hpp"
#include "Media/MediaInput.hpp"

namespace vividra::videoProbe {
namespace {

// Single pictures (PNG, JPEG, WebP, ...) open as a one-frame video stream.
bool isStillImageDemuxer(const AVInputFormat* format) {
    const std::string_view name = format->name;
    return name == "image2" || (name.size() > 5 && name.ends_with("_pipe"));
}

double seconds(std::int64_t value, AVRational base) {
    return static_cast<double>(value) * av_q2d(base);
}

// The longest of the container's and the streams' durations, or NaN when none is known.
double durationOf(const AVFormatContext& context) {
    double longest = std::numeric_limits<double>::quiet_NaN();
    if (context.duration != AV_NOPTS_VALUE) longest = seconds(context.duration, AVRational{1, AV_TIME_BASE});
    for (unsigned index = 0; index < context.nb_streams; ++index) {
        const AVStream& stream = *context.streams[index];
        if (stream.duration == AV_NOPTS_VALUE) continue;
        const double value = seconds(stream.duration, stream.time_base);
        if (std::isnan(longest) || value > longest) longest = value;
    }
    return longest;
}

[[noreturn]] void fail(const char* text) { throw MediaFailure::invalid(text); }

bool withinBound(const AVStream& video) {
    return mediaInput::withinPixelBound(video.codecpar->width, video.codecpar->height);
}

}  // namespace

std::optional<DisplaySize> displayedSize(double width, double height, const std::int32_t* matrix) {
    double shownWidth = width;
    double shownHeight = height;
    if (matrix) {
        // The matrix maps (x, y) to (a x + c y, b x + d y); its first two columns are 16.16.
        const double a = matrix[0] / 65536.0;
        const double b = matrix[1] / 65536.0;
        const double c = matrix[3] / 65536.0;
        const double d = matrix[4] / 65536.0;
        shownWidth = a * width + c * height;
        shownHeight = b * width + d * height;
    }
    const auto whole = [](double value) -> std::optional<std::int64_t> {
        const double truncated = std::trunc(std::fabs(value));
        // 2^63 is the first double past the 64-bit range.
        if (!std::isfinite(truncated) || truncated < 1 || truncated >= 9223372036854775808.0) return std::nullopt;
        return static_cast<std::int64_t>(truncated);
    };
    const auto w = whole(shownWidth);
    const auto h = whole(shownHeight);
    if (!w || !h) return std::nullopt;
    return DisplaySize{*w, *h};
}

VideoInfo videoInfo(const std::filesystem::path& file) {
    const mediaInput::Format context = mediaInput::open(file);
    if (!context) fail(mediaFailureText::cannotPlay);
    // A single picture is decided from its header: reading its stream information would
    // decode it, whatever size it declares.
    if (isStillImageDemuxer(context->iformat)) fail(mediaFailureText::noVideoTrack);

    // The header of most containers names every track with its size and duration;
    // others are read until their streams are known, no frame above the pixel bound.
    const AVStream* video = mediaInput::firstVideoStream(*context);
    if (video && video->codecpar->width > 0 && !withinBound(*video)) fail(mediaFailureText::cannotPlay);
    if (std::isnan(durationOf(*context)) || !video || video->codecpar->width <= 0) {
        if (mediaInput::findStreamInfo(*context) < 0) fail(mediaFailureText::cannotPlay);
        video = mediaInput::firstVideoStream(*context);
    }
    if (video && !avcodec_find_decoder(video->codecpar->codec_id)) fail(mediaFailureText::cannotPlay);
    if (video && !withinBound(*video)) fail(mediaFailureText::cannotPlay);

    const double duration = durationOf(*context);
    if (!std::isfinite(duration) || duration <= 0) fail(mediaFailureText::noVideoTrack);
    if (!video || isStillImageDemuxer(context->iformat)) fail(mediaFailureText::noVideoTrack);

    const auto size =
        displayedSize(video->codecpar->width, video->codecpar->height, mediaInput::displayMatrix(*video));
    if (!size) fail(mediaFailureText::cannotPlay);
    return VideoInfo{size->width, size->height, duration};
}

double nominalFrameRate(const std::filesystem::path& file) {
    const mediaInput::Format context = mediaInput::open(file);
    if (!context) fail(mediaFailureText::cannotPlay);
    const AVStream* video = mediaInput::firstVideoStream(*context);
    const auto stated = [&] { return video->avg_frame_rate.num > 0 || video->r_frame_rate.num > 0; };
    // Most containers state the rate in their header; others once their packets are read.
    if (!video || !stated()) {
        if (mediaInput::findStreamInfo(*context) < 0) fail(mediaFailureText::cannotPlay);
        video = mediaInput::firstVideoStream(*context);
    }
    if (!video) return 30.0;
    const AVRational rate = video->avg_frame_rate.num > 0 && video->avg_frame_rate.den > 0 ? video->avg_frame_rate
                                                                                           : video->r_frame_rate;
    if (rate.num <= 0 || rate.den <= 0) return 0.0;
    return av_q2d(rate);
}

}  // namespace vividra::videoProbe
