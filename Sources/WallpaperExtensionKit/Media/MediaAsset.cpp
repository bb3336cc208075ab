// Opening media files and reading their packets with FFmpeg.
#include "WallpaperExtensionKit/Media/MediaAsset.hpp"

#include "WallpaperExtensionKit/Media/FFmpegErrorText.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
}

#include <cmath>
#include <limits>

namespace vividra::media {
namespace {

// The default deadline is time_point::max, meaning no time limit; a null flag means no
// cancellation check.
struct Interrupt {
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
    const std::atomic<bool>* cancelled = nullptr;
};

// FFmpeg polls this while blocked in I/O; returning 1 makes the pending open, probe or read fail
// instead of waiting.
int interrupted(void* opaque) {
    const auto* interrupt = static_cast<const Interrupt*>(opaque);
    if (interrupt->cancelled && interrupt->cancelled->load()) return 1;
    return std::chrono::steady_clock::now() > interrupt->deadline ? 1 : 0;
}

// Opens `file` with `interrupt` as the demuxer's interrupt callback (kept by the caller).
AVFormatContext* openInput(const std::filesystem::path& file, Interrupt& interrupt) {
    // The interrupt must outlive the context, which keeps its address. Throws std::bad_alloc if
    // allocation fails, or MediaError in the FFmpeg domain carrying the negative status when
    // opening or probing fails.
    AVFormatContext* context = avformat_alloc_context();
    if (!context) throw std::bad_alloc();
    context->interrupt_callback = AVIOInterruptCB{&interrupted, &interrupt};
    int status = avformat_open_input(&context, file.c_str(), nullptr, nullptr);  // frees context on failure
    if (status >= 0) {
        status = avformat_find_stream_info(context, nullptr);
        // A probe failure closes the context here, so nothing is left open before the throw.
        if (status < 0) avformat_close_input(&context);
    }
    if (status < 0) {
        throw MediaError(MediaError::ffmpegDomain, status,
                         "The file " + file.filename().string() + " could not be opened (" + ffmpegErrorText(status) + ").");
    }
    return context;
}

// Converts a count of base units to value/timescale without rounding. Example: value 3 in base
// 1001/30000 gives 3003/30000; in base 1/90000 it stays 3/90000. A missing timestamp or
// non-positive denominator gives invalid.
MediaTime timeOf(std::int64_t value, AVRational base) {
    if (value == AV_NOPTS_VALUE || base.den <= 0) return MediaTime::invalid();
    if (base.num == 1) return {value, base.den};
    // The 128-bit product detects overflow, which yields invalid rather than a wrapped value.
    const __int128 scaled = static_cast<__int128>(value) * base.num;
    if (scaled > std::numeric_limits<std::int64_t>::max() || scaled < std::numeric_limits<std::int64_t>::min())
        return MediaTime::invalid();
    return {static_cast<std::int64_t>(scaled), base.den};
}

std::int64_t streamUnits(const MediaTime& time, AVRational base) {
    // av_rescale_q rounds to nearest: 1.5 s held as 3/2 into base 1/90000 gives 135000.
    return av_rescale_q(time.value(), AVRational{1, time.timescale()}, base);
}

int rotationOf(const AVStream& stream) {
    const auto* matrix = reinterpret_cast<const std::int32_t*>(
        av_stream_get_side_data(&stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr));
    if (!matrix) return 0;
    // av_display_rotation_get gives the counter-clockwise angle; players turn clockwise by its negation.
    const double angle = -av_display_rotation_get(matrix);
    if (std::isnan(angle)) return 0;
    // Example: a counter-clockwise 90 gives angle −90 and lround −1; % keeps the sign, so −1
    // becomes 3 and the result 270.
    int quarter = static_cast<int>(std::lround(angle / 90.0)) % 4;
    if (quarter < 0) quarter += 4;
    return quarter * 90;
}

}  // namespace

MediaAsset::MediaAsset(std::filesystem::path file) : file_(std::move(file)) {}

std::optional<VideoTrack> MediaAsset::loadFirstVideoTrack(std::chrono::milliseconds limit) const {
    // Only a deadline applies here; there is no cancel flag.
    Interrupt interrupt{.deadline = std::chrono::steady_clock::now() + limit};
    AVFormatContext* context = openInput(file_, interrupt);
    std::optional<VideoTrack> track;
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVStream* stream = context->streams[i];
        if (stream->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) continue;
        if (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) continue;  // cover art
        VideoTrack found;
        found.streamIndex = static_cast<int>(i);
        found.format = std::make_shared<FormatDescription>(*stream->codecpar);
        found.rotation = rotationOf(*stream);
        // Falls back to the container duration, counted in AV_TIME_BASE units, and to invalid when
        // neither is known.
        found.duration = stream->duration != AV_NOPTS_VALUE ? timeOf(stream->duration, stream->time_base)
                         : context->duration != AV_NOPTS_VALUE ? MediaTime(context->duration, AV_TIME_BASE)
                                                               : MediaTime::invalid();
        const AVRational rate = stream->avg_frame_rate.den > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
        // Prefers the average rate; 0 when neither rate is known.
        found.nominalFrameRate = rate.den > 0 ? av_q2d(rate) : 0.0;
        track = std::move(found);
        // Only the first matching stream is taken.
        break;
    }
    avformat_close_input(&context);
    return track;
}

VideoTrack MediaAsset::requireFirstVideoTrack(std::chrono::milliseconds limit) const {
    if (auto track = loadFirstVideoTrack(limit)) return std::move(*track);
    throw MediaError(MediaError::cocoaDomain, MediaError::fileReadCorruptFile,
                     "No video track found in " + file_.filename().string());
}

PacketReader::PacketReader(const MediaAsset& asset, VideoTrack track) : asset_(asset), track_(std::move(track)) {
    // The interrupt lives as long as the reader (in the context's opaque): it only watches `cancelled_`.
    auto* interrupt = new Interrupt{.cancelled = &cancelled_};
    try {
        format_ = openInput(asset_.file(), *interrupt);
    } catch (...) {
        delete interrupt;
        throw;
    }
    format_->opaque = interrupt;
    // The index is checked against this reader's own demuxer, since the track may come from
    // another opening of the file.
    if (track_.streamIndex < 0 || static_cast<unsigned>(track_.streamIndex) >= format_->nb_streams) {
        delete interrupt;
        avformat_close_input(&format_);
        throw MediaError(MediaError::cocoaDomain, MediaError::fileReadCorruptFile,
                         "No video track found in " + asset_.file().filename().string());
    }
    // Every other stream is discarded so the demuxer skips its packets.
    for (unsigned i = 0; i < format_->nb_streams; ++i)
        format_->streams[i]->discard = static_cast<int>(i) == track_.streamIndex ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
}

PacketReader::~PacketReader() {
    auto* interrupt = static_cast<Interrupt*>(format_->opaque);
    // The context is closed before the interrupt is freed, since the context holds its address
    // until closed.
    avformat_close_input(&format_);
    delete interrupt;
}

void PacketReader::setTimeRange(MediaTime start, MediaTime duration) {
    // Ignored once reading has started or ended. A non-numeric start means 0; an invalid duration
    // reads to the end. Example: start 2 s, duration 3 s gives end 5 s.
    if (status_.load() != Status::unknown) return;
    start_ = start.isNumeric() ? start : MediaTime::zero();
    end_ = duration.isValid() ? start_ + duration : MediaTime::positiveInfinity();
}

bool PacketReader::startReading() {
    // Calling again only reports whether the reader is reading.
    if (status_.load() != Status::unknown) return status_.load() == Status::reading;
    if (cancelled_.load()) {
        status_ = Status::cancelled;
        return false;
    }
    if (start_ > MediaTime::zero()) {
        const AVStream* stream = format_->streams[track_.streamIndex];
        const std::int64_t target = streamUnits(start_, stream->time_base);
        // Seeking backward lands at or before the target, so earlier samples the decoder needs are
        // read and marked decode-only below.
        if (av_seek_frame(format_, track_.streamIndex, target, AVSEEK_FLAG_BACKWARD) < 0) {
            status_ = Status::failed;
            return false;
        }
    }
    status_ = Status::reading;
    return true;
}

std::optional<SampleBuffer> PacketReader::copyNextSampleBuffer() {
    if (status_.load() != Status::reading) return std::nullopt;
    const AVStream* stream = format_->streams[track_.streamIndex];
    AVPacket* packet = av_packet_alloc();
    if (!packet) throw std::bad_alloc();
    std::optional<SampleBuffer> sample;
    while (true) {
        const int status = av_read_frame(format_, packet);
        // Checked after each read: a cancel makes the interrupt fail av_read_frame, and this
        // reports cancelled rather than failed.
        if (cancelled_.load()) {
            status_ = Status::cancelled;
            break;
        }
        if (status == AVERROR_EOF) {
            status_ = Status::completed;
            break;
        }
        if (status < 0) {
            status_ = Status::failed;
            break;
        }
        // Packets of other streams are dropped.
        if (packet->stream_index != track_.streamIndex) {
            av_packet_unref(packet);
            continue;
        }
        const MediaTime presentation = timeOf(packet->pts, stream->time_base);
        // The first packet presented at or after the end completes reading; packets without a pts
        // pass through.
        if (presentation.isNumeric() && presentation >= end_) {
            status_ = Status::completed;
            break;
        }
        // An unknown packet duration becomes zero.
        const MediaTime duration = packet->duration > 0 ? timeOf(packet->duration, stream->time_base) : MediaTime::zero();
        sample.emplace(track_.format, *packet, presentation, timeOf(packet->dts, stream->time_base), duration);
        if (presentation.isNumeric() && presentation < start_) sample->setDecodeOnly(true);
        break;
    }
    av_packet_free(&packet);
    return sample;
}

void PacketReader::cancelReading() {
    // The flag is set first so a read blocked in the demuxer sees it through the interrupt; the
    // swaps move only unknown or reading to cancelled, leaving completed or failed as they are.
    cancelled_.store(true);
    Status expected = Status::reading;
    status_.compare_exchange_strong(expected, Status::cancelled);
    expected = Status::unknown;
    status_.compare_exchange_strong(expected, Status::cancelled);
}

}  // namespace vividra::media
