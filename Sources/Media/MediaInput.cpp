// Opening media files with libavformat.
#include "Media/MediaInput.hpp"

extern "C" {
#include <libavutil/mem.h>
}

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "Platform/FileSystem/Files.hpp"

namespace vividra::mediaInput {

namespace {

constexpr int bufferSize = 1 << 16;

int readPacket(void* opaque, std::uint8_t* buffer, int size) {
    const int descriptor = static_cast<int>(reinterpret_cast<std::intptr_t>(opaque));
    for (;;) {
        const ssize_t count = ::read(descriptor, buffer, static_cast<std::size_t>(size));
        if (count > 0) return static_cast<int>(count);
        if (count == 0) return AVERROR_EOF;
        if (errno != EINTR) return AVERROR(errno);
    }
}

std::int64_t seekTo(void* opaque, std::int64_t offset, int whence) {
    const int descriptor = static_cast<int>(reinterpret_cast<std::intptr_t>(opaque));
    if (whence == AVSEEK_SIZE) {
        struct stat status {};
        return ::fstat(descriptor, &status) == 0 ? static_cast<std::int64_t>(status.st_size) : AVERROR(errno);
    }
    const off_t position = ::lseek(descriptor, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
    return position < 0 ? AVERROR(errno) : static_cast<std::int64_t>(position);
}

void freeInput(AVIOContext* input) {
    if (!input) return;
    ::close(static_cast<int>(reinterpret_cast<std::intptr_t>(input->opaque)));
    av_freep(&input->buffer);
    avio_context_free(&input);
}

}  // namespace

void FormatCloser::operator()(AVFormatContext* context) const {
    // The reader is the caller's own (custom input): closing the container leaves it.
    AVIOContext* input = context->pb;
    avformat_close_input(&context);
    freeInput(input);
}

Format open(const std::filesystem::path& file) {
    // Opened once, without blocking and only as a regular file, and read through this very
    // descriptor: a FIFO, a device or a folder fails at once instead of holding the worker,
    // and nothing put at the name after the check is read.
    platform::FileDescriptor descriptor = platform::files::openRegular(file);
    const int flags = ::fcntl(descriptor.get(), F_GETFL);
    if (flags >= 0) ::fcntl(descriptor.get(), F_SETFL, flags & ~O_NONBLOCK);

    auto* buffer = static_cast<std::uint8_t*>(av_malloc(bufferSize));
    if (!buffer) return nullptr;
    AVIOContext* input =
        avio_alloc_context(buffer, bufferSize, 0, reinterpret_cast<void*>(static_cast<std::intptr_t>(descriptor.get())),
                           readPacket, nullptr, seekTo);
    if (!input) {
        av_free(buffer);
        return nullptr;
    }
    descriptor.release();  // the reader owns it now

    AVFormatContext* raw = avformat_alloc_context();
    if (!raw) {
        freeInput(input);
        return nullptr;
    }
    raw->pb = input;
    // The name still tells the demuxers the file's extension and anchors references
    // inside the file, which may reach other files through the file protocol only.
    const std::string address = "file:" + std::filesystem::absolute(file).string();
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    const int opened = avformat_open_input(&raw, address.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (opened < 0) {
        // A failed open frees the container (not the caller's reader).
        freeInput(input);
        return nullptr;
    }
    return Format(raw);
}

const AVStream* firstVideoStream(const AVFormatContext& context) {
    for (unsigned index = 0; index < context.nb_streams; ++index) {
        const AVStream* stream = context.streams[index];
        if (stream->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) continue;
        if (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) continue;  // cover art
        return stream;
    }
    return nullptr;
}

const std::int32_t* displayMatrix(const AVStream& stream) {
    std::size_t size = 0;
    const std::uint8_t* data = av_stream_get_side_data(&stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (!data || size < 9 * sizeof(std::int32_t)) return nullptr;
    return reinterpret_cast<const std::int32_t*>(data);
}

bool withinPixelBound(std::int64_t width, std::int64_t height) {
    return width > 0 && height > 0 && width <= maximumSide && height <= maximumSide &&
           width * height <= maximumPixels;
}

int findStreamInfo(AVFormatContext& context) {
    std::vector<AVDictionary*> options(context.nb_streams, nullptr);
    for (AVDictionary*& streamOptions : options) av_dict_set_int(&streamOptions, "max_pixels", maximumPixels, 0);
    const int found = avformat_find_stream_info(&context, options.data());
    for (AVDictionary*& streamOptions : options) av_dict_free(&streamOptions);
    return found;
}

}  // namespace vividra::mediaInput
