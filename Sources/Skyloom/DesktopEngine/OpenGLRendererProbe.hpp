#pragma once
// Asking OpenGL in this process whether it is a software renderer. The helper program is
// built from this alone (with Qt Gui), so that it starts in a fraction of the time the
// application's whole library would take to load.

namespace vividra::openGLRenderer {

// True for a software renderer (llvmpipe, softpipe, swrast) or no OpenGL at all. Loads
// the OpenGL driver into this process. Main thread only.
bool isSoftwareHere();

}  // namespace vividra::openGLRenderer
