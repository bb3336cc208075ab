// The process settings made before the Qt application.
#include "Skyloom/Shell/ProcessSetup.hpp"

#include <malloc.h>

#include <cstdlib>

namespace vividra {

void shell::prepareProcess() {
    // Blocks of 1 MiB and more (frames, stills, pictures of an apply) are mapped on their
    // own and given back when freed. glibc's default raises this bound to the largest
    // block freed so far, after which such blocks stay in the heaps of the worker threads
    // for good: about 16 MiB resident while a 1080p wallpaper plays.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    // Fixing that bound also fixes the trim bound at its 128 KiB default: a heap then gives
    // its free top back to the system on nearly every large free, and the render thread,
    // which frees and takes again its working blocks for every frame, paid the page faults
    // of getting them back on each frame (2 to 4 ms of a frame's swap on a page of cards).
    // Up to 4 MiB of a heap's free top now stays for reuse.
    mallopt(M_TRIM_THRESHOLD, 4 << 20);
    // glibc gives each thread that meets a busy heap a heap of its own, up to eight per
    // core: the decoder's, the software rasteriser's and Qt's pools made about 40 here, each
    // keeping its free top and its holes. Two heaps halve what an idle application keeps
    // (53 to 34 MiB of heap with the window closed) and cost no CPU while a wallpaper plays
    // (its threads take their frames from pools, not from malloc).
    mallopt(M_ARENA_MAX, 2);
    // Qt Multimedia's FFmpeg backend does not loop the views' videos.
    ::setenv("QT_MEDIA_BACKEND", "gstreamer", 1);
    // On X11 nothing paces a window's frames but the frames themselves: Qt holds each update
    // request back 5 ms after the first change that asks for a frame, which only delays the
    // frame that answers a click, a key or a drag's move (the render thread already keeps
    // frames from piling up).
    ::setenv("QT_QPA_UPDATE_IDLE_TIME", "0", 0);
}

}  // namespace vividra
