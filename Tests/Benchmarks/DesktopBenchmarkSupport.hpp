#pragma once
// What the desktop benchmarks share: the 1920×1080 30 fps H.264 loop they play, and a
// main that runs them inside a Qt application on a private Xvfb display.

#include <benchmark/benchmark.h>

#include <QString>
#include <QStringList>

#include <clocale>
#include <cstdlib>
#include <filesystem>

#include "Skyloom/Shell/ProcessSetup.hpp"
#include "Support/TestMedia.hpp"
#include "Support/VirtualDisplay.hpp"
#include "Support/TempDir.hpp"

namespace vividra::test {

// "loop-1080p30.mp4" in `folder`: ten seconds of testsrc2, made on first use.
inline std::filesystem::path desktopLoop(const std::filesystem::path& folder) {
    static const std::filesystem::path file = [&] {
        const auto path = folder / "loop-1080p30.mp4";
        runFFmpeg({"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30:duration=10", "-c:v", "libx264", "-preset",
                   "medium", "-pix_fmt", "yuv420p", path.string()});
        return path;
    }();
    return file;
}

// The `mpv` command as the reference player: the loop `file` into a borderless window
// covering the screen, muted, with mpv's plain X11 output.
inline QStringList mpvCommandArguments(const std::filesystem::path& file) {
    return {"--no-config", "--really-quiet", "--loop-file=inf", "--vo=x11", "--hwdec=auto-copy-safe", "--panscan=1",
            "--no-border", "--geometry=1920x1080+0+0", "--mute=yes", "--stop-screensaver=no",
            QString::fromStdString(file.string())};
}

// Runs the program's benchmarks on a private display inside an `Application` made after
// the application's process settings, with `folder` pointing at a temporary folder while they run.
template <typename Application>
int runOnVirtualDisplay(int argc, char** argv, TempDir*& folder) {
    benchmark::Initialize(&argc, argv);
    VirtualDisplay display;
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    shell::prepareProcess();
    Application application(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    TempDir temporary;
    folder = &temporary;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    folder = nullptr;
    return 0;
}

}  // namespace vividra::test
