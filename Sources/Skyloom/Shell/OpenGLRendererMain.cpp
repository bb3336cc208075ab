// The helper that tells the application whether OpenGL is a software renderer, so the
// application itself never loads the OpenGL driver: exit status 0 hardware, 1 software.
#include <QGuiApplication>

#include "Skyloom/DesktopEngine/OpenGLRendererProbe.hpp"

int main(int argc, char** argv) {
    const QGuiApplication application(argc, argv);
    return vividra::openGLRenderer::isSoftwareHere() ? 1 : 0;
}
