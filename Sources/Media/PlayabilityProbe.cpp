// Opening a file or an HTTPS stream with libavformat to see whether it plays.
#include "Media/PlayabilityProbe.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
}

#include <array>
#include <memory>

#include "Media/MediaFailure.hpp"
#include "Media/MediaInput.hpp"
#include "Platform/Concurrency/Cancellation.hpp"

namespace vividra::playabilityProbe {

namespace {

using Clock = std::chrono::steady_clock;

// What libavformat polls while it blocks: ends the load at the deadline or at a stop.
struct Interruption {
    // Fixed once, from options.timeout, when the Interruption is made; every poll compares against
    // it, so one deadline covers all of the blocking work that follows.
    Clock::time_point deadline;
    std::stop_token stop;
    // The two flags record why poll ended the load, so failLoad can tell a stop from a timeout
    // after libavformat returns only an error code.
    bool timedOut = false;
    bool stopped = false;

    // libavformat passes back the opaque pointer given in AVIOInterruptCB; a nonzero return makes
    // the blocking call give up.
    static int poll(void* opaque) {
        auto& self = *static_cast<Interruption*>(opaque);
        if (self.stop.stop_requested()) self.stopped = true;
        if (Clock::now() >= self.deadline) self.timedOut = true;
        return self.stopped || self.timedOut ? 1 : 0;
    }
};

// Only closes the container; libavformat opened the https reader itself, so there is no
// caller-owned reader to free as in mediaInput::FormatCloser.
struct StreamCloser {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};

// av_strerror writes a terminated text into the buffer; returning text.data() copies it up to that
// terminator.
std::string reason(int error) {
    std::array<char, AV_ERROR_MAX_STRING_SIZE> text{};
    av_strerror(error, text.data(), text.size());
    return text.data();
}

// Throws for a load that was ended by the interruption, else for `error` (below 0).
void failLoad(const Interruption& interruption, int error) {
    // A stop is checked before the timeout, so a poll that set both flags reports
    // platform::Cancelled.
    if (interruption.stopped) throw platform::Cancelled();
    if (interruption.timedOut) throw MediaFailure::invalid(failureText::timedOut);
    throw MediaFailure::invalid(failureText::notOpened + reason(error));
}

// A failed stream-info read throws through failLoad; a container without a usable video stream, or
// whose codec has no decoder in this build, gives false.
bool holdsDecodableVideo(AVFormatContext& context, const Interruption& interruption) {
    const int found = mediaInput::findStreamInfo(context);
    if (found < 0) failLoad(interruption, found);
    const AVStream* video = mediaInput::firstVideoStream(context);
    return video != nullptr && avcodec_find_decoder(video->codecpar->codec_id) != nullptr;
}

Interruption interruptionFor(const Options& options) {
    return Interruption{.deadline = Clock::now() + options.timeout, .stop = options.stop};
}

}  // namespace

bool isPlayable(const std::filesystem::path& file, const Options& options) {
    platform::checkCancellation(options.stop);
    // The callback is attached only after mediaInput::open returns, so for a file the deadline and
    // the stop are polled only while the stream information is read.
    Interruption interruption = interruptionFor(options);
    const mediaInput::Format context = mediaInput::open(file);
    if (!context) throw MediaFailure::invalid(std::string(failureText::notOpened) + "the file is no media");
    // interruption is declared before context, so it is destroyed after the context that holds its
    // address.
    context->interrupt_callback = AVIOInterruptCB{&Interruption::poll, &interruption};
    return holdsDecodableVideo(*context, interruption);
}

bool isPlayable(const std::string& address, const Options& options) {
    platform::checkCancellation(options.stop);
    Interruption interruption = interruptionFor(options);
    if (address.rfind("https://", 0) != 0) {
        throw MediaFailure::invalid(std::string(failureText::notOpened) + "only https streams are opened");
    }
    AVFormatContext* raw = avformat_alloc_context();
    if (!raw) throw std::bad_alloc();
    // Set before opening so that connecting, the TLS handshake and the header read are all bounded
    // by the deadline and the stop.
    raw->interrupt_callback = AVIOInterruptCB{&Interruption::poll, &interruption};
    AVDictionary* settings = nullptr;
    av_dict_set(&settings, "protocol_whitelist", "https,tls,tcp", 0);
    av_dict_set(&settings, "tls_verify", "1", 0);
    if (options.certificateAuthorities) {
        av_dict_set(&settings, "ca_file", options.certificateAuthorities->c_str(), 0);
    }
    // avformat_open_input takes the options it uses and leaves the rest in settings, which is
    // freed whatever the result.
    const int opened = avformat_open_input(&raw, address.c_str(), nullptr, &settings);
    av_dict_free(&settings);
    // A failed open frees the container.
    if (opened < 0) failLoad(interruption, opened);
    // Ownership is taken only after a successful open, because a failed open has already freed
    // raw.
    const std::unique_ptr<AVFormatContext, StreamCloser> context(raw);
    return holdsDecodableVideo(*context, interruption);
}

}  // namespace vividra::playabilityProbe
