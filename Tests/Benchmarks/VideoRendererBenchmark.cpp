// CPU cost of the extension's renderer playing a 1920×1080, 30 fps loop for 20 s headless (no
// composition), beside the floor: the ffmpeg command decoding the same 20 s (the clip twice)
// to null, with its default threads and with one. Counters: CPU seconds and frames.
//     build/release/Tests/Benchmarks/VideoRendererBenchmark
// VIVIDRA_RENDERER_CLIP names another clip (it is looped to 20 s as well).
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include "SkyloomExtension/Playback/VideoRenderer.hpp"
#include "Support/TempDir.hpp"
#include "Support/TestMedia.hpp"

using namespace vividra;

namespace {

// The wall time that each renderer round plays, and the length that ffmpeg's looping aims to
// reach.
constexpr double playedSeconds = 20.0;

// Only a generated clip fills the folder, which keeps its temporary directory alive. seconds is
// the clip's length: 10 for the generated clip, or read from the given file.
struct Subject {
    std::unique_ptr<test::TempDir> folder;
    std::filesystem::path clip;
    double seconds = 10.0;
};

// Built once on first use and shared by both benchmarks, so the clip is made or probed only one
// time.
const Subject& subject() {
    static const Subject made = [] {
        Subject result;
        if (const char* given = std::getenv("VIVIDRA_RENDERER_CLIP")) {
            result.clip = given;
            const auto track = media::MediaAsset(result.clip).requireFirstVideoTrack();
            result.seconds = track.duration.seconds();
        } else {
            result.folder = std::make_unique<test::TempDir>();
            result.clip = test::makeVideo(*result.folder / "loop-1080p30.mp4",
                                          {.width = 1920, .height = 1080, .seconds = 10.0, .pattern = "testsrc2",
                                           .frameRate = 30, .keyFrameInterval = 30});
        }
        return result;
    }();
    return made;
}

// Returns user plus system CPU time. For example, 1 s and 250000 µs give 1.25. RUSAGE_SELF covers
// this process and RUSAGE_CHILDREN covers its waited-for children.
double cpuSeconds(int who) {
    rusage usage{};
    ::getrusage(who, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void RendererPlaysTheLoop(benchmark::State& state) {
    const auto& clip = subject();
    test::TempDir documents;
    extension::ExtensionLog log(documents.path());
    double cpu = 0;
    double frames = 0;
    for (auto _ : state) {
        auto root = layers::Layer::make();
        root->setFrame({{0, 0}, {1920, 1080}});
        const double before = cpuSeconds(RUSAGE_SELF);
        auto renderer = extension::VideoRenderer::create(root, clip.clip, nullptr, {nullptr, nullptr, &log});
        // The change in displayed generation between start and the end of the sleep is counted as
        // frames shown.
        const auto start = renderer->sampleBufferRenderer()->displayedGeneration();
        renderer->start();
        // The main thread only sleeps, so the process CPU measured is mostly the renderer's own
        // work. The measured span also includes creating and stopping the renderer.
        std::this_thread::sleep_for(std::chrono::duration<double>(playedSeconds));
        frames += static_cast<double>(renderer->sampleBufferRenderer()->displayedGeneration() - start);
        renderer->stop();
        cpu += cpuSeconds(RUSAGE_SELF) - before;
    }
    state.counters["cpu_s"] = cpu / static_cast<double>(state.iterations());
    state.counters["frames_shown"] = frames / static_cast<double>(state.iterations());
}

void FFmpegDecodesTheSameToNull(benchmark::State& state) {
    const auto& clip = subject();
    // -stream_loop N plays the input N+1 times. A 10 s clip gives 20/10+0.5 = 2.5, then 2, minus 1
    // gives 1 loop, which is two plays. A 6 s clip gives 3.83, then 3, so 2 loops for 18 s.
    const int loops = static_cast<int>(playedSeconds / clip.seconds + 0.5) - 1;
    std::vector<std::string> arguments{"-stream_loop", std::to_string(loops)};
    // Argument 0 leaves out -threads, so ffmpeg picks its own thread count.
    if (state.range(0) > 0) arguments.insert(arguments.end(), {"-threads", std::to_string(state.range(0))});
    arguments.insert(arguments.end(), {"-i", clip.clip.string(), "-an", "-f", "null", "-"});
    double cpu = 0;
    for (auto _ : state) {
        // Children's CPU is measured as a before-and-after difference because the counter
        // accumulates over the whole process life.
        const double before = cpuSeconds(RUSAGE_CHILDREN);
        test::runFFmpeg(arguments);
        cpu += cpuSeconds(RUSAGE_CHILDREN) - before;
    }
    state.counters["cpu_s"] = cpu / static_cast<double>(state.iterations());
    state.counters["threads"] = static_cast<double>(state.range(0));
}

}  // namespace

// One 20 s round is enough. Real time is reported because the work runs on the renderer's own
// threads.
BENCHMARK(RendererPlaysTheLoop)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
// 0: ffmpeg's own choice of threads.
BENCHMARK(FFmpegDecodesTheSameToNull)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
