// Asking OpenGL for its renderer, here or in the helper program.
#include "Skyloom/DesktopEngine/OpenGLRenderer.hpp"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <chrono>
#include <string>
#include <system_error>
#include <thread>

#include "Platform/System/Processes.hpp"

namespace vividra::openGLRenderer {

namespace fs = std::filesystem;

bool isSoftwareHere() {
    QOpenGLContext context;
    if (!context.create()) return true;
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (!context.makeCurrent(&surface)) return true;
    const auto* renderer = reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
    const std::string name = renderer ? renderer : "";
    context.doneCurrent();
    return name.empty() || name.find("llvmpipe") != std::string::npos ||
           name.find("softpipe") != std::string::npos || name.find("Software") != std::string::npos ||
           name.find("swrast") != std::string::npos;
}

std::optional<bool> askHelper(const fs::path& helper) {
    try {
        platform::ChildProcess child = platform::ChildProcess::launch(helper, {}, false);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (child.isRunning()) {
            if (std::chrono::steady_clock::now() > deadline) {
                child.terminate();
                return std::nullopt;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        const std::optional<int> status = child.terminationStatus();
        if (status == 0) return false;
        if (status == 1) return true;
        return std::nullopt;
    } catch (const std::system_error&) {
        return std::nullopt;
    }
}

bool isSoftware() {
    static const bool software = [] {
        std::error_code error;
        const fs::path helper = fs::read_symlink("/proc/self/exe", error).parent_path() / helperName;
        if (!error && fs::is_regular_file(helper, error)) {
            if (const auto answer = askHelper(helper)) return *answer;
        }
        return isSoftwareHere();
    }();
    return software;
}

}  // namespace vividra::openGLRenderer
