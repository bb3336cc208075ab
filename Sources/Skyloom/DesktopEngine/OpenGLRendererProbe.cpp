// The renderer's name from a context made on an off-screen surface.
#include "Skyloom/DesktopEngine/OpenGLRendererProbe.hpp"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <string>

namespace vividra::openGLRenderer {

bool isSoftwareHere() {
    QOpenGLContext context;
    // A context that cannot be created or made current counts as software.
    if (!context.create()) return true;
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (!context.makeCurrent(&surface)) return true;
    const auto* renderer = reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
    const std::string name = renderer ? renderer : "";
    context.doneCurrent();
    // A null or empty renderer name counts as software. Otherwise the name is matched by
    // case-sensitive substring, so a name containing "llvmpipe" counts and "software" in lower
    // case does not.
    return name.empty() || name.find("llvmpipe") != std::string::npos ||
           name.find("softpipe") != std::string::npos || name.find("Software") != std::string::npos ||
           name.find("swrast") != std::string::npos;
}

}  // namespace vividra::openGLRenderer
