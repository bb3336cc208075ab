// The stand-in display's cost per frame of a generated 1920×1080 30 fps clip, stage by
// stage: "Decode" (libavcodec, one packet to one frame), "Conversion" (swscale, the
// decoded YUV frame to BGRA at full size), "Composition" (a remote context's tree with the
// video layer over a still, into a BGRA buffer: its conversion included) and
// "Presentation" (the presenter painting a 1920×1080 buffer and waiting for the server,
// MIT-SHM and put-image). Goal: composition plus presentation under a quarter of the
// 33 ms frame (8.3 ms). The program starts its own 1920×1080 Xvfb with openbox.
// Run by hand: build/release/Tests/Benchmarks/DisplayPipelineBenchmark
#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "Platform/Time/Clock.hpp"
#include "Platform/Time/Scheduler.hpp"
#include "Support/TempDir.hpp"
#include "Support/TestMedia.hpp"
#include "Support/VirtualDisplay.hpp"
#include "WallpaperExtensionKit/Layers/Compositor.hpp"
#include "WallpaperExtensionKit/Media/MediaAsset.hpp"
#include "WallpaperExtensionKit/Media/SampleBufferDisplay.hpp"
#include "WallpaperExtensionKit/Presenter/Presenter.hpp"
#include "WallpaperExtensionKit/Surfaces/SharedBuffer.hpp"

namespace media = vividra::media;
namespace platform = vividra::platform;
namespace layers = vividra::layers;
namespace surfaces = vividra::surfaces;
namespace test = vividra::test;

namespace {

constexpr int width = 1920;
constexpr int height = 1080;

const std::filesystem::path& clip() {
    static const test::TempDir folder;
    static const auto file = test::makeVideo(folder / "1080p30.mp4", {.width = width, .height = height, .seconds = 2,
                                                                      .pattern = "testsrc2", .frameRate = 30,
                                                                      .keyFrameInterval = 30});
    return file;
}

// Every sample of the clip, read once.
const std::vector<media::SampleBuffer>& samples() {
    static const std::vector<media::SampleBuffer> all = [] {
        const media::MediaAsset asset(clip());
        media::PacketReader reader(asset, asset.requireFirstVideoTrack());
        reader.startReading();
        std::vector<media::SampleBuffer> read;
        while (auto sample = reader.copyNextSampleBuffer()) read.push_back(std::move(*sample));
        return read;
    }();
    return all;
}

// A decoder as the display opens one (slice threads only).
struct Decoder {
    AVCodecContext* context = nullptr;
    AVFrame* frame = av_frame_alloc();
    Decoder() {
        const AVCodecParameters& parameters = samples().front().format()->parameters();
        const AVCodec* codec = avcodec_find_decoder(parameters.codec_id);
        context = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(context, &parameters);
        context->thread_count = 0;
        context->thread_type = FF_THREAD_SLICE;
        avcodec_open2(context, codec, nullptr);
    }
    ~Decoder() {
        av_frame_free(&frame);
        avcodec_free_context(&context);
    }
    // Decodes sample `index` (in order from a key frame); true when a frame came out.
    bool decode(std::size_t index) {
        if (avcodec_send_packet(context, samples()[index].packet()) < 0) return false;
        return avcodec_receive_frame(context, frame) >= 0;
    }
};

void Decode(benchmark::State& state) {
    Decoder decoder;
    std::size_t index = 0;
    for (auto _ : state) {
        if (index == samples().size()) {
            avcodec_flush_buffers(decoder.context);
            index = 0;
        }
        benchmark::DoNotOptimize(decoder.decode(index++));
    }
}
BENCHMARK(Decode)->Unit(benchmark::kMillisecond);

void Conversion(benchmark::State& state) {
    Decoder decoder;
    if (!decoder.decode(0)) return state.SkipWithError("no frame decoded");
    const AVFrame* frame = decoder.frame;
    SwsContext* scaler = sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), width,
                                        height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
    std::uint8_t* planes[4] = {pixels.data(), nullptr, nullptr, nullptr};
    int strides[4] = {width * 4, 0, 0, 0};
    for (auto _ : state)
        benchmark::DoNotOptimize(sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, strides));
    sws_freeContext(scaler);
}
BENCHMARK(Conversion)->Unit(benchmark::kMillisecond);

void Composition(benchmark::State& state) {
    // A still under the video layer, as the extension's wallpaper keeps its poster below.
    platform::ManualScheduler scheduler;
    auto display = media::SampleBufferDisplay::create(scheduler);
    media::SampleBuffer first = samples().front();
    first.setDisplayImmediately(true);
    display->enqueue(first);
    for (int wait = 0; wait < 5000 && !display->displayedFrame(); ++wait) usleep(1000);
    if (!display->displayedFrame()) return state.SkipWithError("no frame shown");
    auto root = layers::Layer::make();
    root->setFrame({{0, 0}, {width, height}});
    root->setContents(media::Image::filled(16, 9, 0.1, 0.2, 0.3));
    root->setContentsGravity(layers::Gravity::resizeAspectFill);
    auto video = layers::Layer::make();
    video->setFrame({{0, 0}, {width, height}});
    video->setVideoDisplay(display, layers::Gravity::resizeAspectFill);
    root->addSublayer(video);
    auto buffer = surfaces::SharedBuffer::create({width, height, width * 4});
    layers::Compositor compositor;
    for (auto _ : state)
        benchmark::DoNotOptimize(compositor.compose(*root, buffer.pixels(), width, height, width * 4, 0.0));
}
BENCHMARK(Composition)->Unit(benchmark::kMillisecond);

void Presentation(benchmark::State& state, bool sharedMemory) {
    int handedBack = 0;
    vividra::presenter::Presenter presenter([&](std::uint32_t, std::uint32_t, int) { ++handedBack; }, nullptr,
                                            sharedMemory);
    const surfaces::PixelLayout layout{width, height, width * 4};
    std::vector<surfaces::SharedBuffer> buffers;
    std::vector<int> descriptors;
    for (int i = 0; i < 3; ++i) {
        buffers.push_back(surfaces::SharedBuffer::create(layout));
        std::fill_n(buffers.back().pixels(), buffers.back().size(), static_cast<std::uint8_t>(40 * (i + 1)));
        descriptors.push_back(buffers.back().descriptor());
    }
    presenter.buffersArrived(1, 1, layout, descriptors);
    presenter.show(1, 0);
    int index = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(presenter.frameArrived(1, 1, index));
        index = (index + 1) % 3;
    }
    state.counters["shared_memory"] = presenter.method() == vividra::presenter::Presenter::Method::sharedMemory;
    presenter.invalidated(1);
}
BENCHMARK_CAPTURE(Presentation, sharedMemory, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Presentation, putImage, false)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::unique_ptr<test::VirtualDisplay> display;
    try {
        display = std::make_unique<test::VirtualDisplay>(width, height);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "DisplayPipelineBenchmark: %s\n", error.what());
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
