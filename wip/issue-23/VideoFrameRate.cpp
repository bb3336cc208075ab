/*
 * Opens a local file with libavformat and returns the frame rate of the first video track that is
 * not cover art. It prefers the track's average rate and falls back to its base rate. It returns
 * 30 when there is no such track and 0 when neither rate has a denominator. Open and probe
 * failures throw MediaFailure.
 */
#include "Skyloom/SystemWallpaper/VideoFrameRate.hpp"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include "Skyloom/MediaStore/MediaFailure.hpp"

namespace vividra::videoFrameRate {

double nominal(const std::filesystem::path& file) {
    AVDictionary* options = nullptr;
    // Limits input to the file protocol, so the path cannot be treated as a network URL.
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    AVFormatContext* context = nullptr;
    const int opened = avformat_open_input(&context, file.c_str(), nullptr, &options);
    // The dictionary is freed right after the open call, whether or not the open succeeded; no
    // options are needed later.
    av_dict_free(&options);
    if (opened < 0) throw MediaFailure::invalid(mediaFailureText::cannotPlay);
    // The guard is made only after a successful open, because a failed open leaves nothing to
    // close. From here on, every return and every throw closes the context.
    struct Closer {
        AVFormatContext** context;
        ~Closer() { avformat_close_input(context); }
    } closer{&context};
    if (avformat_find_stream_info(context, nullptr) < 0) throw MediaFailure::invalid(mediaFailureText::cannotPlay);

    for (unsigned index = 0; index < context->nb_streams; ++index) {
        const AVStream* stream = context->streams[index];
        if (stream->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) continue;
        if ((stream->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0) continue;  // cover art is no video track
        // A zero denominator means the average rate is unknown, so the stream's base rate is used
        // instead. For example, 24000/1001 gives about 23.976.
        const AVRational rate = stream->avg_frame_rate.den != 0 ? stream->avg_frame_rate : stream->r_frame_rate;
        return rate.den == 0 ? 0.0 : av_q2d(rate);
    }
    return 30.0;
}

}  // namespace vividra::videoFrameRate
